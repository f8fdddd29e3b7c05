// The manual: the man page and --help made from one source, and the options
// they describe are exactly those the command line takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "host/manual.h"
#include "host/opening_line.h"
#include "host/options.h"

namespace nuxkerm::host {
namespace {

using Names = std::set<std::string>;

// The words of a text that start with '-', without what trails them.
void AddOptionWords(const std::string &Text, Names &Into)
{
    std::istringstream Words(Text);
    for (std::string W; Words >> W;) {
        // A lone "-" and words such as "VALUE" or "[OPTIONS]" are passed over, so a whole term can
        // be handed in with its value names.
        if (W.size() < 2 || W[0] != '-')
            continue;
        // "-q," becomes "-q". The word starts with '-', so the loop stops there at the latest and
        // cannot empty it.
        while (!W.empty() && (W.back() == ',' || W.back() == ']'))
            W.pop_back();
        Into.insert(W);
    }
}

// The terms of the items under "Options:" in --help.
Names HelpOptions(const std::string &Help)
{
    Names Out;
    std::istringstream Lines(Help);
    bool In = false;
    for (std::string L; std::getline(Lines, L);) {
        // A line starting in the first column opens or closes the section; a blank one leaves In
        // as it is. Wrapped text is indented further than an item's two spaces and dash, so it is
        // not taken for one. The gap is searched from 2 to step over the indent: "  -q, --quiet
        // say less" is cut to "  -q, --quiet", and a term with its text below has no gap and is
        // kept whole.
        if (!L.empty() && L[0] != ' ')
            In = L == "Options:";
        else if (In && L.rfind("  -", 0) == 0)
            AddOptionWords(L.substr(0, L.find("  ", 2)), Out);
    }
    return Out;
}

// The bold words of the item terms in the page's OPTIONS section, with the
// roff escapes undone.
Names ManOptions(const std::string &Page)
{
    Names Out;
    std::istringstream Lines(Page);
    bool In = false;
    bool Term = false;
    for (std::string L; std::getline(Lines, L);) {
        if (L.rfind(".SH ", 0) == 0) {
            In = L == ".SH OPTIONS";
            continue;
        }
        if (!In)
            continue;
        if (Term) {
            std::string Plain;
            // Each bold run is copied with a space after it: "\fB\-q\fR, \fB\-\-quiet\fR" gives
            // "\-q \-\-quiet ". Where no \fR follows, the run goes to the end of the line and At
            // becomes npos, which ends the loop.
            for (size_t At = L.find("\\fB"); At != std::string::npos; At = L.find("\\fB", At)) {
                const size_t End = L.find("\\fR", At);
                Plain += L.substr(At + 3, End - At - 3) + ' ';
                At = End;
            }
            // Has to happen before AddOptionWords, which looks for a leading '-': "\-\-quiet" must
            // be "--quiet" by then.
            std::string Unescaped;
            for (size_t I = 0; I < Plain.size(); ++I)
                if (!(Plain[I] == '\\' && I + 1 < Plain.size() && Plain[I + 1] == '-'))
                    Unescaped += Plain[I];
            AddOptionWords(Unescaped, Out);
        }
        // Set at the end of the pass, so Term speaks of the line before: the line right after .TP
        // is searched, the item's text below it is not.
        Term = L == ".TP";
    }
    return Out;
}

TEST(Manual, ManPageHelpAndCommandLineNameTheSameOptions)
{
    std::ifstream In(NUXKERM_MANPAGE_FILE);
    ASSERT_TRUE(In) << NUXKERM_MANPAGE_FILE;
    // Without the extra parentheses this would declare a function.
    const std::string Page((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const std::vector<std::string_view> Taken = OptionNames();
    // Compared as sets, so order and repeats do not matter, but an option that one of the three
    // has and another lacks fails the test.
    const Names Parser(Taken.begin(), Taken.end());

    EXPECT_EQ(HelpOptions(UsageText()), Parser);
    EXPECT_EQ(ManOptions(Page), Parser);
}

struct RenderCase {
    const char *Name;
    const char *Source;
    const char *Help; // what --help shows
    std::vector<std::string> InPage; // lines the man page must have
};

TEST(Manual, RendersHelpAndPageFromTheSameSource)
{
    // In the second row the text starts after 20 columns. Its first line is 75 wide; " twelve"
    // would make it 82, so the word wraps.
    const RenderCase Cases[] = {
        {"synopsis_summary_and_items_in_columns",
         "prog - does things\n"
         "# SYNOPSIS [help]\n"
         "prog run [OPTIONS] FILE...\n"
         "prog stop\n"
         "# OPTIONS [help]\n"
         "= --rate N\n"
         "how fast\n"
         "= -q, --quiet\n"
         "say less\n",
         "Usage: prog run [OPTIONS] FILE...\n"
         "       prog stop\n"
         "\n"
         "does things.\n",
         {".TH PROG 1 \"2026-01-02\" \"prog 1.2\" \"User Commands\"", ".SH NAME", "prog \\- does things",
          "\\fBprog\\fR \\fBrun\\fR [\\fIOPTIONS\\fR] \\fIFILE\\fR...", ".TP", "\\fB\\-\\-rate\\fR \\fIN\\fR",
          "\\fB\\-q\\fR, \\fB\\-\\-quiet\\fR"}},
        {"a_long_term_has_its_text_below_and_text_wraps",
         "p - x\n"
         "# OPTIONS [help]\n"
         "= --a-rather-long-option VALUE\n"
         "one two three four five six seven eight nine ten eleven twelve thirteen fourteen\n",
         "\nOptions:\n"
         "  --a-rather-long-option VALUE\n"
         "                    one two three four five six seven eight nine ten eleven\n"
         "                    twelve thirteen fourteen\n",
         {}},
        {"sections_without_help_stay_out_of_it_and_roff_controls_are_text",
         "p - x\n"
         "# DESCRIPTION\n"
         ".starts with a dot, has a \\ and a - in it\n"
         "# EXAMPLES\n"
         "Run it:\n"
         "    p --go  a   b\n",
         "",
         {".SH DESCRIPTION", "\\&.starts with a dot, has a \\e and a \\- in it", ".SH EXAMPLES", "Run it:", ".nf",
          "p \\-\\-go  a   b", ".fi"}},
    };
    for (const RenderCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const Manual M = ParseManual(C.Source);
        const std::string Help = HelpText(M);
        // A prefix is compared, so the first row stops at the summary and does not check the items
        // after it. Help shorter than expected is compared whole and fails.
        EXPECT_EQ(Help.substr(0, std::string(C.Help).size()), C.Help) << Help;
        // A fixed version and date make the .TH line predictable.
        const std::string Page = ManPage(M, "1.2", "2026-01-02");
        // The newlines on both sides demand a whole line, so ".TP" inside a longer line does not
        // count. The order of the lines is not checked.
        for (const std::string &Line : C.InPage)
            EXPECT_NE(Page.find("\n" + Line + "\n"), std::string::npos) << Line << "\nin\n" << Page;
    }
}

// The server's entry names every end the server names when it starts: the
// peer's FINISH or BYE, and Ctrl-C at the terminal.
TEST(Manual, TheServersEntryNamesWhatEndsIt)
{
    std::string Entry;
    for (const ManualSection &S : ProgramManual().Sections)
        for (const ManualBlock &B : S.Blocks)
            if (B.What == ManualBlock::Kind::Item && B.Term == "server")
                for (const std::string &L : B.Lines)
                    Entry += L + " ";
    ASSERT_FALSE(Entry.empty());
    const std::vector<std::string> Said = OpeningLines(Command::Server, "COM1", "/dev/ttyS0", LineOptions{});
    // Said[1] is read below, so the count has to stop the test first.
    ASSERT_EQ(Said.size(), 2u);
    for (const char *End : {"FINISH", "BYE", "Ctrl-C"}) {
        EXPECT_NE(Said[1].find(End), std::string::npos) << End << " in " << Said[1];
        EXPECT_NE(Entry.find(End), std::string::npos) << End << " in " << Entry;
    }
}

TEST(Manual, ValuesAreFilledInWherePlaceholdersStand)
{
    const std::pair<std::string_view, std::string> Values[] = {{"A", "1"}, {"BB", "two"}};
    // A value is used as often as its name occurs; a name without a value, as C here, stays with
    // its signs.
    EXPECT_EQ(ExpandManual("x @A@ y @BB@ @A@ @C@", Values), "x 1 y two 1 @C@");
    // The program's own: no placeholder is left.
    const std::string Help = UsageText();
    EXPECT_EQ(Help.find('@'), std::string::npos) << Help;
}

} // namespace
} // namespace nuxkerm::host
