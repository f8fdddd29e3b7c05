// The command line read into options, usage errors and requests for help.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "host/options.h"

namespace nuxkerm::host {
namespace {

// Taking a vector lets a test pass a braced list straight in, as the speed test does. The views
// point at literals, which outlive the result.
ParseResult Parse(const std::vector<std::string_view> &Args) { return ParseOptions(Args); }

// Sets the files and nothing else, so the rows of send that change nothing pass only if a default
// Options already asks for send.
Options SendOf(std::vector<std::string> Files)
{
    Options O;
    O.Files = std::move(Files);
    return O;
}

// One row: the arguments, and the edits that turn a default send of a.txt into the expected
// options. A row with another command therefore has to clear or replace Files itself.
struct Accepted {
    const char *Name;
    std::vector<std::string_view> Args;
    std::function<void(Options &)> Expect; // applied to send of a.txt with defaults
};

TEST(Options, AcceptedCommandLines)
{
    // A row states just what differs from the default, and the comparison at the end covers the
    // rest, so an option that also changes something else is caught. PortNamed and BaudGiven turn
    // true beside their values and record that the option was typed; --device leaves PortNamed
    // alone. Values of --port and --parity are read without regard to case ("com4", "MARK"), and a
    // value may follow as the next argument or after '='.
    const std::vector<Accepted> Cases = {
        {"send_defaults", {"send", "a.txt"}, [](Options &) {}},
        {"send_several_files", {"send", "a", "b", "c"}, [](Options &O) { O.Files = {"a", "b", "c"}; }},
        {"server_defaults", {"server"}, [](Options &O) { O.Command = Command::Server; O.Files.clear(); }},
        {"settings_defaults", {"settings"}, [](Options &O) { O.Command = Command::Settings; O.Files.clear(); }},
        {"port_com2", {"send", "--port", "COM2", "a.txt"}, [](Options &O) { O.Line.Port = Port::Com2; O.PortNamed = true; }},
        {"port_lowercase_com4", {"send", "--port", "com4", "a.txt"}, [](Options &O) { O.Line.Port = Port::Com4; O.PortNamed = true; }},
        {"port_lpt1", {"send", "--port=LPT1", "a.txt"}, [](Options &O) { O.Line.Port = Port::Lpt1; O.PortNamed = true; }},
        {"port_lpt2", {"send", "--port", "LPT2", "a.txt"}, [](Options &O) { O.Line.Port = Port::Lpt2; O.PortNamed = true; }},
        {"device", {"send", "--device", "/dev/pts/7", "a.txt"}, [](Options &O) { O.Device = "/dev/pts/7"; }},
        {"baud_lowest", {"send", "--baud", "50", "a.txt"}, [](Options &O) { O.Line.Baud = 50; O.BaudGiven = true; }},
        {"baud_38400", {"send", "--baud=38400", "a.txt"}, [](Options &O) { O.Line.Baud = 38400; O.BaudGiven = true; }},
        {"baud_921600", {"send", "--baud", "921600", "a.txt"}, [](Options &O) { O.Line.Baud = 921600; O.BaudGiven = true; }},
        {"parity_odd", {"send", "--parity", "odd", "a.txt"}, [](Options &O) { O.Line.Parity = Parity::Odd; }},
        {"parity_even", {"send", "--parity", "even", "a.txt"}, [](Options &O) { O.Line.Parity = Parity::Even; }},
        {"parity_mark_uppercase", {"send", "--parity", "MARK", "a.txt"},
         [](Options &O) { O.Line.Parity = Parity::Mark; }},
        {"parity_space", {"send", "--parity", "space", "a.txt"}, [](Options &O) { O.Line.Parity = Parity::Space; }},
        {"data_bits_7", {"send", "--data-bits", "7", "a.txt"}, [](Options &O) { O.Line.DataBits = 7; }},
        {"five_bits_one_and_a_half_stop", {"send", "--data-bits", "5", "--stop-bits", "1.5", "a.txt"},
         [](Options &O) {
             // 1.5 stop bits pass here because 5 data bits stand beside them. UsageErrors has the
             // two refusals that belong to this rule: 1.5 without 5 data bits, and 2 with them.
             O.Line.DataBits = 5;
             O.Line.StopBits = StopBits::OneAndHalf;
         }},
        {"stop_bits_2", {"send", "--stop-bits", "2", "a.txt"}, [](Options &O) { O.Line.StopBits = StopBits::Two; }},
        {"flow_xonxoff", {"send", "--flow", "xonxoff", "a.txt"}, [](Options &O) { O.Line.Flow = Flow::XonXoff; }},
        {"flow_rtscts", {"send", "--flow", "rtscts", "a.txt"}, [](Options &O) { O.Line.Flow = Flow::RtsCts; }},
        {"parent_decimal", {"send", "--parent", "12345", "a.txt"}, [](Options &O) { O.Parent = 12345; }},
        {"parent_hex", {"send", "--parent", "0x1C00003", "a.txt"}, [](Options &O) { O.Parent = 0x1C00003; }},
        {"parent_zero", {"send", "--parent=0", "a.txt"}, [](Options &O) { O.Parent = 0; }},
        {"library", {"send", "--library", "/opt/lib/libnuxkerm.so", "a.txt"},
         [](Options &O) { O.Library = "/opt/lib/libnuxkerm.so"; }},
        {"no_finish", {"send", "a.txt", "--no-finish"}, [](Options &O) { O.NoFinish = true; }},
        {"give_up", {"send", "--give-up", "30", "a.txt"}, [](Options &O) { O.GiveUp = 30; }},
        {"give_up_never", {"send", "--give-up=0", "a.txt"}, [](Options &O) { O.GiveUp = 0; }},
        {"log", {"send", "--log", "t.log", "a.txt"}, [](Options &O) { O.Log = "t.log"; }},
        {"face_plain", {"send", "--face", "plain", "a.txt"}, [](Options &O) { O.Face = "plain"; }},
        {"quiet_is_no_face", {"send", "--quiet", "a.txt"}, [](Options &O) { O.Face = "none"; }},
        {"collision_skip", {"send", "--collision", "skip", "a.txt"}, [](Options &O) { O.Collision = "skip"; }},
        {"hidden_names", {"send", "--hidden", "a.txt"}, [](Options &O) { O.Hidden = true; }},
        {"prefixing_all", {"send", "--prefixing", "all", "a.txt"}, [](Options &O) { O.Prefixing = "all"; }},
        {"options_before_command", {"--port", "COM3", "send", "a.txt"}, [](Options &O) { O.Line.Port = Port::Com3; O.PortNamed = true; }},
        {"repeated_option_last_wins", {"send", "--baud", "300", "--baud", "1200", "a.txt"},
         [](Options &O) { O.Line.Baud = 1200; O.BaudGiven = true; }},
        {"double_dash_ends_options", {"send", "--", "--port", "-x"}, [](Options &O) { O.Files = {"--port", "-x"}; }},
        {"lone_dash_is_a_file", {"send", "-"}, [](Options &O) { O.Files = {"-"}; }},
        // As C-Kermit and G-Kermit users type them.
        {"kermit_send", {"-l", "/dev/ttyUSB0", "-b", "38400", "-s", "a.txt"},
         [](Options &O) {
             // -l fills the same field as --device, and -b sets BaudGiven as --baud does. The
             // command comes from -s, with no word "send" on the line.
             O.Device = "/dev/ttyUSB0";
             O.Line.Baud = 38400;
             O.BaudGiven = true;
         }},
        {"kermit_send_several_quiet_binary", {"-q", "-i", "-s", "a", "b"},
         [](Options &O) {
             // -q gives the same face as --quiet. -i is accepted but leaves no mark in the
             // options, so nothing is expected for it. Both names after -s become files, not just
             // the first.
             O.Face = "none";
             O.Files = {"a", "b"};
         }},
        {"kermit_receive", {"-l", "/dev/ttyS1", "-r"},
         [](Options &O) {
             O.Command = Command::Receive;
             O.Device = "/dev/ttyS1";
             // Expected began as a send of a.txt, and receive takes no file.
             O.Files.clear();
         }},
        {"kermit_server", {"-x", "-l", "/dev/ttyS1"},
         [](Options &O) {
             // The command flag may stand before the device as well as after it; kermit_receive
             // has the other order.
             O.Command = Command::Server;
             O.Device = "/dev/ttyS1";
             O.Files.clear();
         }},
        {"kermit_get_pattern", {"-g", "*.txt", "-l", "/dev/ttyS1"},
         [](Options &O) {
             O.Command = Command::Get;
             O.Device = "/dev/ttyS1";
             // The pattern is kept as typed, not expanded into names from the local directory.
             O.Files = {"*.txt"};
         }},
        {"get_names", {"get", "a.txt", "b*"}, [](Options &O) {
             // The word "get" takes several names, and patterns may be mixed with plain ones.
             O.Command = Command::Get;
             O.Files = {"a.txt", "b*"};
         }},
        {"receive", {"receive"}, [](Options &O) { O.Command = Command::Receive; O.Files.clear(); }},
        {"flag_and_its_command", {"send", "-s", "a.txt"}, [](Options &) {}},
    };
    for (const Accepted &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Built anew for each row, so the edits of one row do not reach the next.
        Options Expected = SendOf({"a.txt"});
        C.Expect(Expected);
        const ParseResult R = Parse(C.Args);
        // std::get throws on the wrong alternative, so this has to come first. The text shows the
        // parser's own message when a row was refused; otherwise the result was a request for help
        // or the version. A failure here ends the test, and the rows after it do not run.
        ASSERT_TRUE(std::holds_alternative<Options>(R))
            << (std::holds_alternative<UsageError>(R) ? std::get<UsageError>(R).Message : "info request");
        // Compared through a bool, so a failure prints no fields; the row's name from SCOPED_TRACE
        // tells which case it was.
        EXPECT_TRUE(std::get<Options>(R) == Expected);
    }
}

TEST(Options, UsageErrors)
{
    // Some rows depend on how arguments are consumed. "-1" after --parent is taken as its value
    // and refused as a window id, not as an unknown option. 0x10000000000000000 is 2^64, one more
    // than 64 bits can hold. With two command flags the first one sets the command and the second
    // is reported: "-s a.txt -r" blames '-r'.
    const struct {
        const char *Name;
        std::vector<std::string_view> Args;
        // Compared whole, so a change of wording in the parser has to be made here too. An option
        // is quoted as it was typed: a missing value after -l names '-l', not '--device'. The
        // "nuxkerm: " in front and the hint to try --help are not part of the message.
        std::string Message;
    } Cases[] = {
        {"nothing", {}, "no command given (send, receive, server, get or settings)"},
        {"options_only", {"--port", "COM2"}, "no command given (send, receive, server, get or settings)"},
        {"unknown_command", {"fetch"}, "unknown command 'fetch' (send, receive, server, get or settings)"},
        {"two_commands_as_flags", {"-s", "a.txt", "-r"}, "'-r' asks for receive, but the command is send"},
        {"flag_against_command", {"server", "-g", "x"}, "'-g' asks for get, but the command is server"},
        {"flags_are_case_sensitive", {"-S", "a.txt"}, "unknown option '-S'"},
        {"get_without_name", {"-g"}, "get needs at least one NAME"},
        {"receive_with_file", {"-r", "a.txt"}, "receive takes no FILE, got 'a.txt'"},
        {"short_device_needs_value", {"-s", "a", "-l"}, "option '-l' needs a value"},
        {"unknown_option", {"send", "--speed", "9600", "a"}, "unknown option '--speed'"},
        {"unknown_short_option", {"send", "-p", "a"}, "unknown option '-p'"},
        {"missing_value", {"send", "a", "--baud"}, "option '--baud' needs a value"},
        {"value_on_a_flag", {"send", "--no-finish=yes", "a"}, "option '--no-finish' takes no value"},
        {"give_up_not_a_number", {"send", "--give-up", "soon", "a"},
         "--give-up: 'soon' is not a number of seconds from 0 (never) to 86400"},
        {"unknown_face", {"send", "--face", "fancy", "a"}, "--face: unknown face 'fancy' (auto, terminal, plain or none)"},
        {"unknown_collision", {"server", "--collision", "clobber"},
         "--collision: unknown answer 'clobber' (rename, backup, overwrite, skip or ask)"},
        {"unknown_prefixing", {"send", "--prefixing", "none", "a"},
         "--prefixing: unknown prefixing 'none' (cautious or all)"},
        {"port_com5", {"server", "--port", "COM5"}, "--port: unknown port 'COM5' (COM1, COM2, COM3, COM4, LPT1 or LPT2)"},
        {"empty_device", {"server", "--device="}, "--device needs a path"},
        {"empty_library", {"server", "--library", ""}, "--library needs a path"},
        {"parity_bad", {"server", "--parity", "sometimes"}, "--parity: unknown parity 'sometimes' (none, odd, even, mark or space)"},
        {"data_bits_9", {"server", "--data-bits", "9"}, "--data-bits: '9' is not 5, 6, 7 or 8"},
        {"stop_bits_3", {"server", "--stop-bits", "3"}, "--stop-bits: '3' is not 1, 1.5 or 2"},
        {"one_and_a_half_stop_needs_5_bits", {"server", "--stop-bits", "1.5"}, "--stop-bits 1.5 needs --data-bits 5"},
        {"two_stop_with_5_bits", {"server", "--data-bits", "5", "--stop-bits", "2"},
         "--data-bits 5 takes --stop-bits 1 or 1.5, not 2"},
        {"flow_bad", {"server", "--flow", "dtrdsr"}, "--flow: unknown flow control 'dtrdsr' (none, xonxoff or rtscts)"},
        {"parent_word", {"server", "--parent", "root"}, "--parent: 'root' is not a window id (decimal, or hex after 0x)"},
        {"parent_bare_0x", {"server", "--parent", "0x"}, "--parent: '0x' is not a window id (decimal, or hex after 0x)"},
        {"parent_negative", {"server", "--parent", "-1"}, "--parent: '-1' is not a window id (decimal, or hex after 0x)"},
        {"parent_overflows", {"server", "--parent", "0x10000000000000000"},
         "--parent: '0x10000000000000000' is not a window id (decimal, or hex after 0x)"},
        {"send_without_file", {"send"}, "send needs at least one FILE"},
        {"server_with_file", {"server", "a.txt"}, "server takes no FILE, got 'a.txt'"},
        {"settings_with_file", {"settings", "x"}, "settings takes no FILE, got 'x'"},
        {"no_finish_with_server", {"server", "--no-finish"}, "--no-finish goes with send only"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const ParseResult R = Parse(C.Args);
        // Guards the std::get below, which throws if the row was accepted after all.
        ASSERT_TRUE(std::holds_alternative<UsageError>(R));
        EXPECT_EQ(std::get<UsageError>(R).Message, C.Message);
    }
}

TEST(Options, UnsupportedSpeedsListTheSupportedOnes)
{
    // The tail shared by the messages below. A speed added to or dropped from the parser has to be
    // changed here as well, in rising order.
    const std::string List = "(supported: 50 75 110 134 150 200 300 600 1200 1800 2400 4800 9600 19200 38400 57600 "
                             "115200 230400 460800 921600)";
    // 14400 and 100000 are well-formed numbers that are not in the list. "9600x", "+9600" and "
    // 9600" hold a supported speed with something around it, which a lenient number reader would
    // let through. 99999999999 is past what 32 bits hold (4294967295), so it must be refused and
    // not wrapped round to some other speed.
    for (const std::string_view Speed : {"14400", "0", "100000", "9600x", "+9600", " 9600", "99999999999", ""}) {
        SCOPED_TRACE(Speed);
        const ParseResult R = Parse({"server", "--baud", Speed});
        ASSERT_TRUE(std::holds_alternative<UsageError>(R));
        // The speed is quoted as typed, with its sign or space. The view is turned into a string
        // first so that it can be joined with +.
        EXPECT_EQ(std::get<UsageError>(R).Message, "--baud: unsupported speed '" + std::string(Speed) + "' " + List);
    }
}

TEST(Options, HelpAndVersionWinWhereverTheyStand)
{
    // The fourth row would be a usage error without --help, since send has no file there; the
    // request for help has to be answered before the files are checked.
    const struct {
        const char *Name;
        std::vector<std::string_view> Args;
        InfoRequest Expected;
    } Cases[] = {
        {"help_alone", {"--help"}, InfoRequest::Help},
        {"short_help", {"-h"}, InfoRequest::Help},
        {"help_after_command", {"send", "--help"}, InfoRequest::Help},
        {"help_instead_of_missing_file", {"send", "--port", "COM2", "--help"}, InfoRequest::Help},
        {"version", {"--version"}, InfoRequest::Version},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const ParseResult R = Parse(C.Args);
        // A usage error or a set of options ends the test here, before std::get could throw on it.
        ASSERT_TRUE(std::holds_alternative<InfoRequest>(R));
        EXPECT_EQ(std::get<InfoRequest>(R), C.Expected);
    }
}

TEST(Options, UsageTextNamesEveryCommandAndOption)
{
    const std::string Text = UsageText();
    // A plain substring search: a word counts wherever it stands in the text, also inside a longer
    // one. The exact match between help and parser is checked in manual_test.cpp, by comparing
    // sets of names.
    for (const char *Word : {"send", "server", "settings", "--port", "--device", "--baud", "--parity", "--data-bits",
                             "--stop-bits", "--flow", "--no-finish", "--parent", "--library", "--help", "--version",
                             "--give-up", "--log", "--face", "--quiet", "--collision", "--hidden", "--prefixing"})
        EXPECT_NE(Text.find(Word), std::string::npos) << Word;
    // Keeps the help within a terminal of 80 columns. The size is in bytes and excludes the
    // newline, so a line of exactly 80 passes and one of 81 fails.
    std::istringstream Lines(Text);
    for (std::string L; std::getline(Lines, L);)
        EXPECT_LE(L.size(), 80u) << L;
}

} // namespace
} // namespace nuxkerm::host
