/*
 * Turns the arguments into an Options value, a request for help or version, or a one-line error,
 * and stops at the first of the latter two. ParseOptions walks the arguments once: bare words
 * become the command and then its operands, while options are found in OptionTable, whose setters
 * check a value and write it into the one Options being built. CheckCombination runs after the
 * walk, so its rules do not depend on the order of the options. The small name tables work both
 * ways, from text to value when reading and back to text for messages and settings.
 */
#include "host/options.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "host/manual.h"
#include "host/speeds.h"

namespace nuxkerm::host {

namespace {

template <class T>
struct Named {
    std::string_view Name;
    T Value;
};

constexpr std::array<Named<Command>, 5> Commands{{
    {"send", Command::Send},
    {"server", Command::Server},
    {"settings", Command::Settings},
    {"receive", Command::Receive},
    {"get", Command::Get},
}};

// The commands as Kermit users type them: kermit -s FILE, -r, -g NAME, -x.
constexpr std::array<Named<Command>, 4> CommandFlags{{
    {"-s", Command::Send},
    {"-r", Command::Receive},
    {"-g", Command::Get},
    {"-x", Command::Server},
}};

// Written by hand for the error messages, so a command added to Commands has to be added here too.
constexpr std::string_view CommandList = "send, receive, server, get or settings";

constexpr std::array<Named<Parity>, 5> Parities{{
    {"none", Parity::None},
    {"odd", Parity::Odd},
    {"even", Parity::Even},
    {"mark", Parity::Mark},
    {"space", Parity::Space},
}};

constexpr std::array<Named<uint8_t>, 4> DataBitValues{{{"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}}};

// Matched as text, not as numbers: "1.5" needs no fractional parsing, and "2.0" is refused.
constexpr std::array<Named<StopBits>, 3> StopBitValues{{
    {"1", StopBits::One},
    {"1.5", StopBits::OneAndHalf},
    {"2", StopBits::Two},
}};

constexpr std::array<Named<Flow>, 3> Flows{{
    {"none", Flow::None},
    {"xonxoff", Flow::XonXoff},
    {"rtscts", Flow::RtsCts},
}};

// The sizes are compared first because string views need not end in a null: equal sizes make
// A.size() a bound for both reads.
bool SameIgnoringCase(std::string_view A, std::string_view B)
{
    return A.size() == B.size() && ::strncasecmp(A.data(), B.data(), A.size()) == 0;
}

// Letter case does not matter, so "EVEN" gives Parity::Even, but the whole word must match: "ev"
// gives nothing.
template <class T, size_t N>
std::optional<T> Lookup(const std::array<Named<T>, N> &Table, std::string_view Text)
{
    for (const Named<T> &Entry : Table)
        if (SameIgnoringCase(Entry.Name, Text))
            return Entry.Value;
    return std::nullopt;
}

// The reverse of Lookup. The "?" is reached only by a value that has no row in the table.
template <class T, size_t N>
std::string_view NameOf(const std::array<Named<T>, N> &Table, T Value)
{
    for (const Named<T> &Entry : Table)
        if (Entry.Value == Value)
            return Entry.Name;
    return "?";
}

// Digits only: no sign, no blanks, nothing after the number.
template <class T>
std::optional<T> ParseNumber(std::string_view Text, int Base)
{
    T Value{};
    // Signs are turned away before from_chars, which would take a minus for a signed T.
    if (Text.empty() || Text.front() == '+' || Text.front() == '-')
        return std::nullopt;
    const char *End = Text.data() + Text.size();
    const auto [Ptr, Error] = std::from_chars(Text.data(), End, Value, Base);
    // A number too large for T comes back as an error code. Trailing text shows in Ptr: "96x0"
    // stops after "96", short of End, and is refused rather than read as 96.
    if (Error != std::errc() || Ptr != End)
        return std::nullopt;
    return Value;
}

std::optional<NUXKERM_WINDOW> ParseWindowId(std::string_view Text)
{
    // Hex needs the prefix: "0x1F" gives 31, while "1F" is read as decimal and refused at the F. A
    // bare "0x" is too short for this branch and fails as decimal too.
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
        return ParseNumber<NUXKERM_WINDOW>(Text.substr(2), 16);
    return ParseNumber<NUXKERM_WINDOW>(Text, 10);
}

// Built by appending: GCC 12 at -O3 misreads "'" + std::string(...) as an
// overlapping copy (-Wrestrict).
std::string Quoted(std::string_view Text)
{
    std::string Out;
    Out.reserve(Text.size() + 2);
    Out += '\'';
    Out += Text;
    Out += '\'';
    return Out;
}

using Setter = std::optional<std::string> (*)(Options &, std::string_view);

// One option of the command line. ParseOptions reads TakesValue to decide whether to consume a
// value, then calls Set, which gets an empty text when the option takes none. A setter changes
// Options only after its checks have passed.
struct OptionRule {
    std::string_view Name;
    std::string_view Short; // the short form Kermit users type, or empty
    bool TakesValue;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they reach
    // the result only through the Options passed in.
    Setter Set; // the error message, or nothing when the value was taken
};

// These three lists are searched with std::find, so unlike the Named tables they are
// case-sensitive: "none" is taken and "None" is refused.
constexpr std::array<std::string_view, 4> Faces{"auto", "terminal", "plain", "none"};
constexpr std::array<std::string_view, 5> Collisions{"rename", "backup", "overwrite", "skip", "ask"};
constexpr std::array<std::string_view, 2> Prefixings{"cautious", "all"};

// The array size is written out. A row added without raising it does not compile; a size set too
// high leaves blank rows at the end, with a null Set and an empty name that OptionNames would
// list.
const std::array<OptionRule, 18> OptionTable{{
    {"--port", "", true,
     [](Options &O, std::string_view V) -> std::optional<std::string> {
         const auto P = PortByName(V);
         if (!P)
             return "--port: unknown port " + Quoted(V) + " (COM1, COM2, COM3, COM4, LPT1 or LPT2)";
         O.Line.Port = *P;
         // Port already defaults to COM1, so only this flag tells an explicit --port COM1 from no
         // --port at all.
         O.PortNamed = true;
         return std::nullopt;
     }},
    {"--device", "-l", true,
     [](Options &O, std::string_view V) -> std::optional<std::string> {
         if (V.empty())
             return std::string("--device needs a path");
         O.Device = std::string(V);
         return std::nullopt;
     }},
    {"--baud", "-b", true,
     [](Options &O, std::string_view V) -> std::optional<std::string> {
         const auto Bps = ParseNumber<uint32_t>(V, 10);
         if (!Bps || !BaudField(*Bps))
             return "--baud: unsupported speed " + Quoted(V) + " (supported: " + SupportedSpeedsText() + ")";
         O.Line.Baud = *Bps;
         // Needed because --baud 9600 leaves Baud at its default value; without the flag it would
         // look as if no speed had been asked for.
         O.BaudGiven = true;
         return std::nullopt;
     }},
    {"--parity", "", true,
     [](Options &O, std::string_view V) -> std::optional<std::string> {
         const auto P = Lookup(Parities, V);
         if (!P)
             return "--parity: unknown parity " + Quoted(V) + " (none, odd, even, mark or space)";
         O.Line.Parity = *P;
         return std::nullopt;
     }},
    {"--data-bits", "", true,
     [](Options &O, std::string_view V) -> std::optional<std::string> {
         const auto Bits = Lookup(DataBitValues, V);
         if (!Bits)
             return "--data-bits: " + Quoted(V) + " is not 5, 6, 7 or 8";
         O.Line.DataBits = *Bits;
         return std::nullopt;
     }},
    {"--stop-bits", "", true,
     [](Options &O, std::string_view V) -> std::optional<std::string> {
         const auto Bits = Lookup(StopBitValues, V);
         if (!Bits)
             return "--stop-bits: " + Quoted(V) + " is not 1, 1.5 or 2";
         O.Line.StopBits = *Bits;
         return std::nullopt;
     }},
    {"--flow", "", true,
     [](Options &O, std::string_view V) -> std::optional<std::string> {
         const auto F = Lookup(Flows, V);
         if (!F)
             return "--flow: unknown flow control " + Quoted(V) + " (none, xonxoff or rtscts)";
         O.Line.Flow = *F;
         return std::nullopt;
     }},
    {"--parent", "", true,
     [](Options &O, std::string_view V) -> std::optional<std::string> {
         const auto Wnd = ParseWindowId(V);
         if (!Wnd)
             return "--parent: " + Quoted(V) + " is not a window id (decimal, or hex after 0x)";
         O.Parent = *Wnd;
         return std::nullopt;
     }},
    {"--library", "", true,
     [](Options &O, std::string_view V) -> std::optional<std::string> {
         if (V.empty())
             return std::string("--library needs a path");
         O.Library = std::string(V);
         return std::nullopt;
     }},
    {"--no-finish", "", false,
     [](Options &O, std::string_view) -> std::optional<std::string> {
         O.NoFinish = true;
         return std::nullopt;
     }},
    {"--give-up", "", true,
     [](Options &O, std::string_view V) -> std::optional<std::string> {
         const auto Seconds = ParseNumber<uint32_t>(V, 10);
         // The stand-in counts in milliseconds of a 32-bit clock.
         if (!Seconds || *Seconds > 86400)
             return "--give-up: " + Quoted(V) + " is not a number of seconds from 0 (never) to 86400";
         // Zero is stored as a given value, distinct from the empty optional of an option not
         // used. The upper limit is 86,400,000 milliseconds, which fits in 32 bits.
         O.GiveUp = *Seconds;
         return std::nullopt;
     }},
    {"--log", "", true,
     [](Options &O, std::string_view V) -> std::optional<std::string> {
         if (V.empty())
             return std::string("--log needs a file");
         O.Log = std::string(V);
         return std::nullopt;
     }},
    {"--face", "", true,
     [](Options &O, std::string_view V) -> std::optional<std::string> {
         if (std::find(Faces.begin(), Faces.end(), V) == Faces.end())
             return "--face: unknown face " + Quoted(V) + " (auto, terminal, plain or none)";
         O.Face = std::string(V);
         return std::nullopt;
     }},
    {"--quiet", "-q", false,
     [](Options &O, std::string_view) -> std::optional<std::string> {
         // Shares its field with --face, so the later of the two wins: "--quiet --face plain" ends
         // as plain.
         O.Face = "none";
         return std::nullopt;
     }},
    {"--collision", "", true,
     [](Options &O, std::string_view V) -> std::optional<std::string> {
         if (std::find(Collisions.begin(), Collisions.end(), V) == Collisions.end())
             return "--collision: unknown answer " + Quoted(V) + " (rename, backup, overwrite, skip or ask)";
         O.Collision = std::string(V);
         return std::nullopt;
     }},
    {"--hidden", "", false,
     [](Options &O, std::string_view) -> std::optional<std::string> {
         O.Hidden = true;
         return std::nullopt;
     }},
    {"--prefixing", "", true,
     [](Options &O, std::string_view V) -> std::optional<std::string> {
         if (std::find(Prefixings.begin(), Prefixings.end(), V) == Prefixings.end())
             return "--prefixing: unknown prefixing " + Quoted(V) + " (cautious or all)";
         O.Prefixing = std::string(V);
         return std::nullopt;
     }},
    // Files always go byte for byte; the Kermit users' -i asks for just that.
    {"--binary", "-i", false, [](Options &, std::string_view) -> std::optional<std::string> { return std::nullopt; }},
}};

// Names must match in full and in case; an abbreviation such as "--dev" is not found. The pointer
// leads into the static table, so it stays valid after the call.
const OptionRule *FindOption(std::string_view Name)
{
    for (const OptionRule &Rule : OptionTable)
        if (Rule.Name == Name || (!Rule.Short.empty() && Rule.Short == Name))
            return &Rule;
    return nullptr;
}

// Exactly as typed: G-Kermit's -S, say, is another option than -s.
std::optional<Command> CommandFlag(std::string_view Arg)
{
    for (const Named<Command> &Flag : CommandFlags)
        if (Flag.Name == Arg)
            return Flag.Value;
    return std::nullopt;
}

// Rules between options, checked once all are read.
std::optional<std::string> CheckCombination(const Options &O, bool HaveCommand,
                                            const std::vector<std::string> &Operands)
{
    // Has to come first: Command defaults to Send, so an empty command line would otherwise be
    // told that send needs a FILE.
    if (!HaveCommand)
        return "no command given (" + std::string(CommandList) + ")";
    if (O.Command == Command::Send && O.Files.empty())
        return std::string("send needs at least one FILE");
    if (O.Command == Command::Get && O.Files.empty())
        return std::string("get needs at least one NAME");
    // Only the first stray operand is named: "server a.txt b.txt" complains of 'a.txt'.
    if (O.Command != Command::Send && O.Command != Command::Get && !Operands.empty())
        return std::string(NameOf(Commands, O.Command)) + " takes no FILE, got " + Quoted(Operands.front());
    if (O.NoFinish && O.Command != Command::Send)
        return std::string("--no-finish goes with send only");
    // A UART gives a five-bit character one and a half stop bits where a
    // longer one gets two, and the driver refuses a record that asks
    // otherwise; the library would not notice and run the line as it was.
    if (O.Line.StopBits == StopBits::OneAndHalf && O.Line.DataBits != 5)
        return std::string("--stop-bits 1.5 needs --data-bits 5");
    // With the check above, five data bits leave 1 or 1.5 stop bits, and six to eight leave 1 or
    // 2.
    if (O.Line.StopBits == StopBits::Two && O.Line.DataBits == 5)
        return std::string("--data-bits 5 takes --stop-bits 1 or 1.5, not 2");
    return std::nullopt;
}

} // namespace

// Text that is kept is copied into strings, so the result does not depend on Args staying alive.
// Help and version return at once, even without a command, but an error standing earlier on the
// line is reported instead.
ParseResult ParseOptions(std::span<const std::string_view> Args)
{
    Options O;
    bool HaveCommand = false;
    bool OptionsEnded = false;
    std::vector<std::string> Operands;

    for (size_t I = 0; I < Args.size(); ++I) {
        const std::string_view Arg = Args[I];
        // A lone "-" is too short to be an option and counts as a bare word. After "--" everything
        // does, so a file named "-x" can be sent with "send -- -x".
        const bool IsOption = !OptionsEnded && Arg.size() > 1 && Arg.front() == '-';
        if (!IsOption) {
            if (!HaveCommand) {
                // Only the first bare word is tried as a command, and only if no flag has set one:
                // in "-s server" the word "server" is a file to send.
                const auto C = Lookup(Commands, Arg);
                if (!C)
                    return UsageError{"unknown command " + Quoted(Arg) + " (" + std::string(CommandList) + ")"};
                O.Command = *C;
                HaveCommand = true;
            } else {
                Operands.emplace_back(Arg);
            }
            continue;
        }
        if (Arg == "--") {
            OptionsEnded = true;
            continue;
        }
        if (const auto C = CommandFlag(Arg)) {
            // Repeating the same command is harmless, as in "send -s a.txt", but "server -s" is
            // refused. HaveCommand is tested because Command holds Send before anything was
            // chosen.
            if (HaveCommand && O.Command != *C)
                return UsageError{Quoted(Arg) + " asks for " + std::string(NameOf(Commands, *C)) +
                                  ", but the command is " + std::string(NameOf(Commands, O.Command))};
            O.Command = *C;
            HaveCommand = true;
            continue;
        }
        // Split at the first '=', so a value may contain more of them: "--log=a=b" gives "a=b".
        // Without one, find returns npos and substr keeps the whole argument as the name.
        const size_t Equals = Arg.find('=');
        const std::string_view Name = Arg.substr(0, Equals);
        if (Name == "--help" || Name == "-h")
            return InfoRequest::Help;
        if (Name == "--version")
            return InfoRequest::Version;
        const OptionRule *Rule = FindOption(Name);
        if (Rule == nullptr)
            return UsageError{"unknown option " + Quoted(Name)};
        std::string_view Value;
        if (Equals != std::string_view::npos) {
            if (!Rule->TakesValue)
                return UsageError{"option " + Quoted(Name) + " takes no value"};
            // "--port=" passes an empty value on rather than counting as a missing one; the setter
            // decides what to make of it.
            Value = Arg.substr(Equals + 1);
        } else if (Rule->TakesValue) {
            if (I + 1 == Args.size())
                return UsageError{"option " + Quoted(Name) + " needs a value"};
            Value = Args[++I];
        }
        if (auto Error = Rule->Set(O, Value))
            return UsageError{std::move(*Error)};
    }

    // Must come before CheckCombination, which looks for missing files in O.Files. For the other
    // commands Files stays empty, and operands make the check fail.
    if (O.Command == Command::Send || O.Command == Command::Get)
        O.Files = Operands;
    if (auto Error = CheckCombination(O, HaveCommand, Operands))
        return UsageError{std::move(*Error)};
    return O;
}

std::string_view ParityName(Parity P) { return NameOf(Parities, P); }
std::string CommandName(Command C) { return std::string(NameOf(Commands, C)); }
std::string_view StopBitsName(StopBits S) { return NameOf(StopBitValues, S); }

std::string UsageText() { return HelpText(ProgramManual()); }

// Built from the same tables ParseOptions searches, so a new row shows up here by itself. The
// first three names are written out because ParseOptions handles them without a row.
std::vector<std::string_view> OptionNames()
{
    std::vector<std::string_view> Names{"-h", "--help", "--version"};
    for (const OptionRule &Rule : OptionTable) {
        Names.push_back(Rule.Name);
        if (!Rule.Short.empty())
            Names.push_back(Rule.Short);
    }
    for (const Named<Command> &Flag : CommandFlags)
        Names.push_back(Flag.Name);
    return Names;
}

} // namespace nuxkerm::host
