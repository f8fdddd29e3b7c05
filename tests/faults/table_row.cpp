/*
 * Formats a case and its outcome as one markdown row of nine cells, with the test's own
 * interventions and any damage spelled out in words.
 */
#include "table_row.h"

#include <cstdio>

namespace nuxkerm::faults {

namespace {

std::string Fixed(double Value)
{
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.1f", Value);
    return Text;
}

std::string HowItEnded(const CaseOutcome &Out)
{
    std::string Text = Out.AbortedByTest ? "test's Abort, then " + Fixed(Out.AbortToEndSeconds) + " s" : "by itself";
    if (Out.ServerClosedByTest)
        Text += "; server closed by test";
    if (Out.PeerEndedByTest)
        Text += "; C-Kermit ended by test";
    return Text;
}

// A pipe would end the cell.
std::string Cell(std::string Text)
{
    // A line break would cut the row in two, so it becomes a space as well.
    for (char &C : Text)
        if (C == '|' || C == '\n' || C == '\r')
            C = ' ';
    return Text;
}

} // namespace

std::string TableRow(const FaultCase &Case, const CaseOutcome &Out)
{
    std::string Notes = Out.Notes;
    // Damage goes in front of the other notes, where it is seen first.
    if (!Out.UndetectedDamage.empty())
        Notes = "DAMAGE PASSED THE BLOCK CHECK (" + Out.UndetectedDamage + "); " + Notes;
    for (const std::string &S : Out.Stray)
        Notes += "; WRITTEN OUTSIDE: " + S;
    if (!Out.SentFileIntact)
        Notes += "; SENT FILE CHANGED";
    // "NO" is kept for a file that arrived and differs; "-" means none arrived. An empty file has
    // size 0 but did arrive, so it still gets yes or NO.
    const std::string Identical = !Out.ReceivedSize ? "-" : Out.Identical ? "yes" : "NO";
    const std::string Received = Out.ReceivedSize ? std::to_string(*Out.ReceivedSize) : "none";
    // Without a C-Kermit status, Completed() rests on our side's result alone.
    return "| " + Case.Name + " | " + EndsText(Case.Pair) + " | " + FaultText(Case) + " | " +
           (Out.Completed() ? "completed" : "stopped") + " | " + HowItEnded(Out) + " | " + Fixed(Out.Seconds) +
           " | " + Identical + " | " + Received + " | " + Cell(Notes) + " |\n";
}

} // namespace nuxkerm::faults
