/*
 * Turns the embedded manual source into the text of --help and into a roff man page. ProgramManual
 * first fills in the marks and then parses, so a value is split into blocks like the text around
 * it. Parsing goes line by line and keeps a pointer to the block that is still open. HelpText and
 * ManPage then walk the same parsed Manual without changing it: the first wraps to fixed columns
 * itself, the second escapes the text and leaves the filling to roff.
 */
#include "host/manual.h"

#include <algorithm>
#include <cctype>

#include "host/speeds.h"

namespace nuxkerm::host {

// The source as the build embeds it (manual_source.cpp, made from
// host/manual.txt when the project is configured).
extern const std::string_view ManualSource;

namespace {

constexpr size_t HelpWidth = 78;
// Items in --help: terms in the first columns, their text from here on (a
// longer term has its text on the lines below).
constexpr size_t HelpTextColumnMax = 20;

bool StartsWith(std::string_view Text, std::string_view Prefix) { return Text.substr(0, Prefix.size()) == Prefix; }

std::vector<std::string_view> SplitLines(std::string_view Text)
{
    std::vector<std::string_view> Lines;
    size_t Start = 0;
    // The <= lets an empty last line through: "a\n" gives "a" and "", and an empty text gives one
    // empty line, so the result is never empty. ParseManual relies on that when it reads Lines[0].
    while (Start <= Text.size()) {
        size_t End = Text.find('\n', Start);
        if (End == std::string_view::npos)
            End = Text.size();
        Lines.push_back(Text.substr(Start, End - Start));
        Start = End + 1;
    }
    return Lines;
}

// Only blanks separate words, and a run of them counts as one. The views point into Text, which
// must outlive them.
std::vector<std::string_view> Words(std::string_view Text)
{
    std::vector<std::string_view> Out;
    size_t Start = 0;
    while (Start < Text.size()) {
        const size_t Begin = Text.find_first_not_of(' ', Start);
        if (Begin == std::string_view::npos)
            break;
        size_t End = Text.find(' ', Begin);
        if (End == std::string_view::npos)
            End = Text.size();
        Out.push_back(Text.substr(Begin, End - Begin));
        Start = End;
    }
    return Out;
}

std::string Joined(const std::vector<std::string> &Lines)
{
    std::string Out;
    for (const std::string &Line : Lines) {
        if (!Out.empty())
            Out += ' ';
        Out += Line;
    }
    return Out;
}

// Words of Text in lines of at most Width columns, each indented by Indent.
std::string Wrapped(std::string_view Text, size_t Indent, size_t Width)
{
    std::string Out;
    std::string Line(Indent, ' ');
    for (const std::string_view Word : Words(Text)) {
        // The 1 is the blank before the word. At width 78, a line of 70 columns still takes a word
        // of 7 characters, while one of 8 starts a new line. A word too long for any line stays
        // whole on its own.
        if (Line.size() > Indent && Line.size() + 1 + Word.size() > Width) {
            Out += Line + '\n';
            Line.assign(Indent, ' ');
        }
        if (Line.size() > Indent)
            Line += ' ';
        Line += Word;
    }
    // Even an empty text gives one line of Indent blanks, which HelpSection needs when it writes a
    // term over them.
    return Out + Line + '\n';
}

std::string HelpTitle(std::string_view Title)
{
    std::string Out(Title);
    // Starts at 1 to keep the first capital: "EXIT STATUS" becomes "Exit status:".
    for (size_t I = 1; I < Out.size(); ++I)
        Out[I] = static_cast<char>(std::tolower(static_cast<unsigned char>(Out[I])));
    return Out + ':';
}

std::string HelpSection(const ManualSection &S)
{
    // The text column is two blanks, the longest term and two more blanks: 14 for a term of 10
    // characters. A term of 30 would give 34, which is cut to 20.
    size_t Column = 0;
    for (const ManualBlock &B : S.Blocks)
        if (B.What == ManualBlock::Kind::Item)
            Column = std::max(Column, 2 + B.Term.size() + 2);
    Column = std::min(Column, HelpTextColumnMax);

    std::string Out = HelpTitle(S.Title) + '\n';
    for (const ManualBlock &B : S.Blocks) {
        if (B.What == ManualBlock::Kind::Example) {
            for (const std::string &Line : B.Lines)
                Out += "    " + Line + '\n';
            continue;
        }
        if (B.What == ManualBlock::Kind::Paragraph) {
            Out += Wrapped(Joined(B.Lines), 2, HelpWidth);
            continue;
        }
        std::string Text = Wrapped(Joined(B.Lines), Column, HelpWidth);
        const std::string Term = "  " + B.Term;
        // Term already has its two leading blanks. At column 20, a term of 16 characters makes 18
        // + 2 and replaces blanks of the first line; one of 17 goes on a line above the text.
        if (Term.size() + 2 <= Column)
            Text.replace(0, Term.size(), Term);
        else
            Text = Term + '\n' + Text;
        Out += Text;
    }
    return Out;
}

// Text for roff: the escape character and the hyphen-minus escaped, and a
// line that would start with a control character kept as text.
std::string RoffText(std::string_view Text, bool StartsLine = true)
{
    std::string Out;
    if (StartsLine && (StartsWith(Text, ".") || StartsWith(Text, "'")))
        Out += "\\&";
    for (const char C : Text) {
        if (C == '\\')
            Out += "\\e";
        else if (C == '-')
            Out += "\\-";
        else
            Out += C;
    }
    return Out;
}

// True for a word with a capital and no lower-case letter: FILE and COM1 count, 9600 and File do
// not.
bool IsPlaceholder(std::string_view Word)
{
    bool Letter = false;
    for (const char C : Word) {
        if (std::islower(static_cast<unsigned char>(C)))
            return false;
        Letter = Letter || std::isupper(static_cast<unsigned char>(C));
    }
    return Letter;
}

// A term or a synopsis line in man-page fonts: the leading words
// (BoldWords of them), options and names in capitals bold; the values that
// follow an option, or the command of a synopsis line, italic.
std::string RoffTerm(std::string_view Term, size_t BoldWords)
{
    std::string Out;
    bool AfterName = false;
    size_t Index = 0;
    for (std::string_view Word : Words(Term)) {
        if (!Out.empty())
            Out += ' ';
        // Brackets and closing punctuation are split off to stay in roman, and so that the tests
        // below see the bare word: "[FILE...]" becomes "[", "FILE" and "...]".
        const size_t Opening = std::min(Word.find_first_not_of('['), Word.size());
        const std::string_view Open = Word.substr(0, Opening);
        Word.remove_prefix(Opening);
        std::string_view Close;
        // A word made up of these characters alone, such as "...", finds no position and is kept
        // whole.
        const size_t Keep = Word.find_last_not_of("],.");
        if (Keep != std::string_view::npos && Keep + 1 < Word.size()) {
            Close = Word.substr(Keep + 1);
            Word = Word.substr(0, Keep + 1);
        }
        const bool IsOption = StartsWith(Word, "-");
        const char *Font = "R";
        if (Index < BoldWords || IsOption)
            Font = "B";
        else if (IsPlaceholder(Word))
            Font = AfterName ? "I" : "B";
        // Updated after the font is chosen, so it affects only the words that follow. With
        // BoldWords 2 the second word sets it and a third in capitals is italic; with BoldWords 1
        // it takes an option.
        AfterName = AfterName || IsOption || (BoldWords > 1 && Index + 1 >= BoldWords);
        Out += RoffText(Open, Out.empty());
        Out += "\\f";
        Out += Font;
        Out += RoffText(Word, false);
        Out += "\\fR";
        Out += RoffText(Close, false);
        ++Index;
    }
    return Out;
}

// "# TITLE", or "# TITLE [help]" for a section --help shows too.
ManualSection SectionFromHeading(std::string_view Heading)
{
    ManualSection S;
    // ParseManual passes only lines that start with "# ", so two characters can be dropped.
    std::string_view Title = Heading.substr(2);
    S.InHelp = Title.ends_with(" [help]");
    if (S.InHelp)
        Title.remove_suffix(std::string_view(" [help]").size());
    S.Title = std::string(Title);
    return S;
}

// One line of a section's body. Open is the block the line may continue:
// an item's text goes on in plain lines, a paragraph or an example in lines
// of its own kind.
void AddBodyLine(std::vector<ManualBlock> &Blocks, ManualBlock *&Open, std::string_view Line)
{
    if (StartsWith(Line, "= ")) {
        Blocks.push_back({ManualBlock::Kind::Item, std::string(Line.substr(2)), {}});
        // push_back may move the blocks and leave the old pointer dangling, so Open is set again
        // after each push.
        Open = &Blocks.back();
        return;
    }
    const bool Example = StartsWith(Line, "    ");
    const ManualBlock::Kind Kind = Example ? ManualBlock::Kind::Example : ManualBlock::Kind::Paragraph;
    // An indented line does not continue an item: it opens an example, and plain text after that
    // is a new paragraph, no longer part of the item.
    const bool Continues = Open != nullptr && (Open->What == Kind || (Open->What == ManualBlock::Kind::Item &&
                                                                     Kind == ManualBlock::Kind::Paragraph));
    if (!Continues) {
        Blocks.push_back({Kind, {}, {}});
        Open = &Blocks.back();
    }
    Open->Lines.emplace_back(Example ? Line.substr(4) : Line);
}

std::string RoffLines(const std::vector<std::string> &Lines)
{
    std::string Out;
    for (const std::string &Line : Lines)
        Out += RoffText(Line) + '\n';
    return Out;
}

// A synopsis line a line of its own; paragraphs apart; items as tagged
// paragraphs; examples indented and unfilled.
std::string RoffBlock(const ManualBlock &B, bool Synopsis, bool First)
{
    switch (B.What) {
    case ManualBlock::Kind::Item:
        return std::string(".TP\n") + RoffTerm(B.Term, 1) + '\n' + RoffLines(B.Lines);
    case ManualBlock::Kind::Example:
        return std::string(".PP\n.RS 4\n.nf\n") + RoffLines(B.Lines) + ".fi\n.RE\n";
    case ManualBlock::Kind::Paragraph:
        break;
    }
    // .SH already starts a paragraph, so the first block of a section needs no .PP.
    if (!Synopsis)
        return std::string(First ? "" : ".PP\n") + RoffLines(B.Lines);
    std::string Out;
    // The first two words of the line are bold. Without .br roff would fill the synopsis lines
    // into one paragraph.
    for (const std::string &Line : B.Lines)
        Out += RoffTerm(Line, 2) + "\n.br\n";
    return Out;
}

} // namespace

std::string ExpandManual(std::string_view Source, ManualValues Values)
{
    std::string Out(Source);
    for (const auto &[Name, Value] : Values) {
        std::string Mark(1, '@');
        Mark += Name;
        Mark += '@';
        // The search resumes behind the inserted value, so a value containing its own mark cannot
        // loop. Marks of later entries are still replaced inside it.
        for (size_t At = Out.find(Mark); At != std::string::npos; At = Out.find(Mark, At + Value.size()))
            Out.replace(At, Mark.size(), Value);
    }
    return Out;
}

Manual ParseManual(std::string_view Source)
{
    Manual M;
    const std::vector<std::string_view> Lines = SplitLines(Source); // one at least
    const size_t Dash = Lines[0].find(" - ");
    // Without " - " Dash is npos, so the whole line becomes the name and the summary stays empty.
    M.Name = std::string(Lines[0].substr(0, Dash));
    if (Dash != std::string_view::npos)
        M.Summary = std::string(Lines[0].substr(Dash + 3));

    ManualBlock *Open = nullptr;
    for (size_t I = 1; I < Lines.size(); ++I) {
        const std::string_view Line = Lines[I];
        if (StartsWith(Line, "# ")) {
            M.Sections.push_back(SectionFromHeading(Line));
            Open = nullptr;
        } else if (Line.find_first_not_of(' ') == std::string_view::npos) {
            // A blank line ends items and examples as well as paragraphs, so an example with a
            // blank line inside becomes two blocks.
            Open = nullptr;
        } else if (!M.Sections.empty()) {
            // Text before the first heading has no section to go to and is dropped.
            AddBodyLine(M.Sections.back().Blocks, Open, Line);
        }
    }
    return M;
}

std::string HelpText(const Manual &M)
{
    std::string Out;
    for (const ManualSection &S : M.Sections) {
        if (!S.InHelp)
            continue;
        // The summary is printed together with the usage lines, so --help shows neither unless
        // SYNOPSIS is marked [help].
        if (S.Title == "SYNOPSIS") {
            const char *Lead = "Usage: ";
            for (const ManualBlock &B : S.Blocks)
                for (const std::string &Line : B.Lines) {
                    Out += Lead + Line + '\n';
                    // As wide as "Usage: ", so further synopsis lines stand under the first.
                    Lead = "       ";
                }
            Out += '\n' + M.Summary + ".\n";
            continue;
        }
        Out += '\n' + HelpSection(S);
    }
    return Out;
}

std::string ManPage(const Manual &M, std::string_view Version, std::string_view Date)
{
    std::string Upper = M.Name;
    for (char &C : Upper)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    std::string Out = ".\\\" Made by the build from host/manual.txt, which --help is made from too.\n";
    Out += ".TH " + Upper + " 1 \"" + std::string(Date) + "\" \"" + M.Name + " " + std::string(Version) +
           "\" \"User Commands\"\n";
    Out += std::string(".SH NAME\n") + RoffText(M.Name) + " \\- " + RoffText(M.Summary) + '\n';
    for (const ManualSection &S : M.Sections) {
        Out += std::string(".SH ") + RoffText(S.Title) + '\n';
        for (size_t I = 0; I < S.Blocks.size(); ++I)
            Out += RoffBlock(S.Blocks[I], S.Title == "SYNOPSIS", I == 0);
    }
    return Out;
}

const Manual &ProgramManual()
{
    // Built on the first call and shared from then on; the language runs this initialisation once
    // even with several threads.
    static const Manual M = [] {
        const std::pair<std::string_view, std::string> Values[] = {
            {"SPEEDS", SupportedSpeedsText()},
            {"LIBDIR", NUXKERM_INSTALL_LIBDIR},
            {"INCLUDEDIR", NUXKERM_INSTALL_INCLUDEDIR},
            {"SOVERSION", NUXKERM_SOVERSION},
        };
        // The expanded text is a temporary, gone after this statement; the Manual keeps its own
        // copies in strings, not views into it.
        return ParseManual(ExpandManual(ManualSource, Values));
    }();
    return M;
}

} // namespace nuxkerm::host
