/*
 * Adds up how each file ended and puts the totals into words. Add raises one counter per outcome,
 * Result weighs the counters against how the call itself ended, and ServerLine prints them. The
 * counters run on until Clear, so every file must be added before Result or ServerLine is asked.
 * LogEntryFor and OutcomeLine use no counter and describe a single file.
 */
#include "library/transfer_tally.h"

namespace nuxkerm::library {

namespace {

std::string Count(unsigned N, const char *What) { return std::to_string(N) + " " + What; }

} // namespace

const char *CallResultName(TCallResult R)
{
    switch (R) {
    case TCallResult::Done: return "done";
    case TCallResult::Failed: return "failed";
    case TCallResult::Stopped: return "stopped";
    }
    // Reached only by a value outside the enumeration, which then reads as a failure.
    return "failed";
}

void TTransferTally::Add(const TFileOutcome &O, bool Serving)
{
    // Direction is tested before Serving, so a file that a server receives counts as Received, not
    // Served.
    switch (O.Result) {
    case TFileResult::Done:
        if (O.Direction == TFileDirection::Received)
            ++Counts_.Received;
        else if (Serving)
            ++Counts_.Served;
        else
            ++Counts_.Sent;
        return;
    case TFileResult::Refused: ++Counts_.Refused; return;
    case TFileResult::Discarded: ++Counts_.Discarded; return;
    case TFileResult::Failed: ++Counts_.Failed; return;
    case TFileResult::Stopped: ++Counts_.Stopped; return;
    }
}

// A stop outweighs a failure: the user's choice, not the transfer's fault.
// A server's client ends it with FINISH or BYE; anything else that ends it
// (a key, a signal, a stand-in's Abort) stops it.
TCallResult TTransferTally::Result(const TCallEnd &End) const
{
    if (End.UserStopped || Counts_.Stopped > 0)
        return TCallResult::Stopped;
    // Tested before the server's own end: one refused file and no FINISH from the client give
    // Failed, not Stopped.
    if (Counts_.Refused + Counts_.Discarded + Counts_.Failed > 0 || End.LineGone || End.FinishFailed)
        return TCallResult::Failed;
    if (End.Server && !End.PeerEnded)
        return TCallResult::Stopped;
    return TCallResult::Done;
}

std::string TTransferTally::ServerLine(const TCallEnd &End, std::string_view Why) const
{
    std::string Text = End.Client ? "Receive: " + Count(Counts_.Received, "received") + ", "
                                  : "Server: " + Count(Counts_.Received, "received") + ", " +
                                        Count(Counts_.Served, "sent") + ", ";
    // NotDone includes stopped files, which the brackets do not name: one each of refused,
    // discarded, failed and stopped gives "4 failed (1 refused, 1 discarded)".
    Text += Count(Counts_.NotDone(), "failed");
    std::string Apart;
    if (Counts_.Refused > 0)
        Apart += Count(Counts_.Refused, "refused");
    if (Counts_.Discarded > 0)
        Apart += (Apart.empty() ? "" : ", ") + Count(Counts_.Discarded, "discarded");
    if (!Apart.empty())
        Text += " (" + Apart + ")";
    if (!End.PeerEnded)
        Text += "; " + (Why.empty() ? std::string("stopped") : std::string(Why));
    return Text;
}

TLogEntry LogEntryFor(const TFileOutcome &O, bool Serving, uint32_t ElapsedMs, std::time_t When)
{
    const bool Received = O.Direction == TFileDirection::Received;
    // Serving changes only the direction of a sent file; a received one is logged as "receive"
    // either way. A done file's reason is dropped even if the outcome carries one.
    return {.When = When,
            .Direction = Received ? "receive" : Serving ? "serve" : "send",
            .LineName = O.LineName,
            .LocalName = O.LocalName,
            .Bytes = static_cast<int64_t>(O.Bytes),
            .ElapsedMs = ElapsedMs,
            .Result = ResultName(O.Result),
            .Reason = O.Result == TFileResult::Done ? std::string() : O.Reason};
}

std::string OutcomeLine(const TFileFigures &F, TFileResult Result, std::string_view Why)
{
    switch (Result) {
    case TFileResult::Done: return SummaryText(F);
    case TFileResult::Refused: return F.Name + ": refused: " + std::string(Why);
    case TFileResult::Discarded:
        return F.Name + ": discarded by the sender after " + std::to_string(F.Bytes) + " bytes";
    case TFileResult::Failed:
    case TFileResult::Stopped: break;
    }
    // Failed and stopped files share this line, told apart only by Why; an empty Why reads
    // "stopped" for both.
    return SummaryText(F, Why.empty() ? std::string_view("stopped") : Why);
}

} // namespace nuxkerm::library
