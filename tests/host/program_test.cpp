// bin/nuxkerm run as a process against a fake library that records the
// calls it gets, with a pseudo-terminal as the device behind the port.
#include <algorithm>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string_view>

#include "child_process.h"
#include "pty_end.h"

// The process environment, a list ended by a null pointer, which Run walks to build the child's.
// It is declared outside the namespaces so that it names the C library's variable.
extern char **environ;

namespace nuxkerm::testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The record of the defaults, byte by byte: Id 0, BaudRate 9600, 8 data
// bits, no parity, one stop bit, three zero time-outs, flags DCB_FBINARY,
// no XON/XOFF characters, XonLim and XoffLim 256, zero to the end.
const std::string DefaultRecord = "00" "8025" "08" "00" "00" "0000" "0000" "0000" "0100"
                                  "00" "00" "0001" "0001" "00" "00" "00" "0000";

// A record in hex: Head, then zero bytes to the 25th.
std::string Padded(std::string Head)
{
    // Two digits for each of 25 bytes make 50, the only length at which the fake uses
    // FAKE_NUXKERM_SETTINGS. A head of 12 digits gets 38 zeros; a longer one than 50 would be cut.
    Head.resize(2 * 25, '0');
    return Head;
}

// Standard error less the lines send and server start with, for the tests
// of what else they say.
std::string WithoutOpening(const std::string &Err)
{
    std::string Rest;
    std::size_t At = 0;
    while (At < Err.size()) {
        const std::size_t End = std::min(Err.find('\n', At), Err.size() - 1) + 1;
        const std::string_view Line(Err.data() + At, End - At);
        if (!Line.starts_with("nuxkerm: send on ") && !Line.starts_with("nuxkerm: server on ") &&
            !Line.starts_with("nuxkerm: serving the current directory"))
            Rest += Line;
        At = End;
    }
    return Rest;
}

// Decides which entries of the tester's own environment reach the program. Displays and the
// program's and the fake's variables are held back, so a result depends only on what a test passes
// in.
bool Inherited(const std::string &Entry)
{
    // Entries with '=' match one whole name, and those ending in '_' match every name that starts
    // so. "DISPLAY=:0" is dropped, while WAYLAND_DISPLAY needs its own entry because only the
    // start is compared.
    for (const char *Dropped : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "NUXKERM_", "FAKE_NUXKERM_"})
        if (Entry.rfind(Dropped, 0) == 0)
            return false;
    return true;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char Template[] = "/tmp/nuxkerm-host-XXXXXX";
        ASSERT_NE(::mkdtemp(Template), nullptr);
        // Set only after the directory exists, because TearDown deletes whatever Dir names.
        Dir = Template;
        Log = Dir / "calls.log";
        // Each temporary stream closes at the end of its statement, so the contents are on disk
        // before the program starts.
        std::ofstream(Dir / "a.txt") << "alpha";
        std::ofstream(Dir / "b.bin") << "beta";
        std::ofstream(Dir / "c.txt") << "gamma";
    }
    void TearDown() override { fs::remove_all(Dir); }

    // The program with the fake library, NUXKERM_COM1 on the pty and the
    // extra variables, in the temporary directory.
    ProcessResult Run(Lines Args, const Lines &Extra = {}, const std::string &Library = FAKE_LIBRARY,
                      const std::string &Program = NUXKERM_PROGRAM)
    {
        Lines Argv{Program};
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        if (!Library.empty())
            Argv.push_back("--library=" + Library);
        Lines Env;
        for (char **E = environ; *E != nullptr; ++E)
            if (Inherited(*E))
                Env.emplace_back(*E);
        Env.push_back("FAKE_NUXKERM_LOG=" + Log.string());
        // An extra NUXKERM_COM1 stands in for the pty's: the first of two wins.
        if (std::none_of(Extra.begin(), Extra.end(), [](const std::string &V) { return V.starts_with("NUXKERM_COM1="); }))
            Env.push_back("NUXKERM_COM1=" + Line.Path());
        Env.insert(Env.end(), Extra.begin(), Extra.end());
        return RunProcess(Argv, Env, Dir.string());
    }

    // The fake appends one line per call, so the order of lines is the order of calls. If the log
    // does not exist the result is empty, which is how tests check that no call was made.
    Lines Calls() const
    {
        Lines Result;
        std::ifstream In(Log);
        for (std::string L; std::getline(In, L);)
            Result.push_back(L);
        return Result;
    }

    // The line the fake writes for KERMSETCOMM. The device is the fixture's pseudo-terminal,
    // whichever port variable carries it.
    std::string SetComm(const std::string &Record, const std::string &Variable = "NUXKERM_COM1") const
    {
        return "KERMSETCOMM " + Record + " " + Variable + "=" + Line.Path();
    }

    PtyEnd Line = PtyEnd::Open();
    fs::path Dir;
    fs::path Log;
};

TEST_F(Program, SendSetsTheLineSendsEachFileThenFinishes)
{
    const ProcessResult R = Run({"send", "a.txt", "b.bin"});
    EXPECT_EQ(R.ExitStatus, 0) << R.Err;
    EXPECT_EQ(WithoutOpening(R.Err), "");
    EXPECT_EQ(Calls(), (Lines{SetComm(DefaultRecord), "KERMSENDFILE a.txt", "KERMSENDFILE b.bin", "KERMSENDDONE"}));
}

TEST_F(Program, LineOptionsReachTheRecordAndTheDeviceVariable)
{
    // COM3 with the pty named by --device, not by the environment; 115200
    // as the library's code 0xFF81; flags DCB_FBINARY|DCB_FOUTXCTSFLOW|DCB_FRTSFLOW.
    const ProcessResult R = Run({"--parent", "0x2a", "send", "--port", "COM3", "--device", Line.Path(), "--baud",
                                 "115200", "--parity", "even", "--data-bits", "7", "--stop-bits", "2", "--flow",
                                 "rtscts", "a.txt"},
                                {"NUXKERM_COM3=/dev/nonexistent"});
    EXPECT_EQ(R.ExitStatus, 0) << R.Err;
    // Ports count from zero, so COM3 is Id 02. The two later bytes 02 are even parity and two stop
    // bits.
    const std::string Record = "02" "81ff" "07" "02" "02" "0000" "0000" "0000" "0940"
                               "00" "00" "0001" "0001" "00" "00" "00" "0000";
    // 0x2a arrives as 42, and the parent window is handed over before the line is set. The call
    // appears only when --parent is given, as the other tests' logs show.
    EXPECT_EQ(Calls(), (Lines{"KERMSETPARENTWND 42", SetComm(Record, "NUXKERM_COM3"), "KERMSENDFILE a.txt",
                              "KERMSENDDONE"}));
}

// The series' result after KERMSENDDONE decides, whatever each call said:
// a file the peer refused returns 1 from nowhere but the result.
TEST_F(Program, SendExitsAsTheSeriesResultSays)
{
    const struct {
        const char *Result;
        int Exit;
    } Cases[] = {{"done", 0}, {"failed", 1}, {"stopped", 1}, {"none", 1}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Result);
        fs::remove(Log);
        const ProcessResult R = Run({"send", "a.txt"}, {std::string("FAKE_NUXKERM_RESULT=") + C.Result});
        EXPECT_EQ(R.ExitStatus, C.Exit) << R.Err;
    }
}

TEST_F(Program, NoFinishLeavesOutSendDone)
{
    const ProcessResult R = Run({"send", "--no-finish", "a.txt"});
    EXPECT_EQ(R.ExitStatus, 0) << R.Err;
    EXPECT_EQ(Calls(), (Lines{SetComm(DefaultRecord), "KERMSENDFILE a.txt"}));
}

TEST_F(Program, MissingFileIsReportedAndTheOthersStillGo)
{
    fs::create_directory(Dir / "folder");
    const ProcessResult R = Run({"send", "a.txt", "missing.txt", "folder", "b.bin"});
    EXPECT_EQ(R.ExitStatus, 1);
    EXPECT_EQ(WithoutOpening(R.Err), "nuxkerm: missing.txt: no such file\nnuxkerm: folder: not a regular file\n");
    EXPECT_EQ(Calls(), (Lines{SetComm(DefaultRecord), "KERMSENDFILE a.txt", "KERMSENDFILE b.bin", "KERMSENDDONE"}));
}

TEST_F(Program, NothingToSendTouchesNeitherLineNorLibrary)
{
    const ProcessResult R = Run({"send", "missing.txt"}, {"NUXKERM_COM1=/dev/nonexistent"});
    EXPECT_EQ(R.ExitStatus, 1);
    EXPECT_EQ(R.Err, "nuxkerm: missing.txt: no such file\n");
    // With no file left to send, not even KERMSETCOMM is called.
    EXPECT_EQ(Calls(), Lines{});
}

// A name that holds terminal commands is printed escaped, never obeyed.
TEST_F(Program, NamesArePrintedEscaped)
{
    // The name holds the sequence that sets a terminal's title, ended by the bell character, and
    // then U+009B in UTF-8, a control character that some terminals obey. The expected text shows
    // each of these bytes as its own \x escape.
    const ProcessResult R = Run({"send", "x\x1b]0;owned\x07\xc2\x9b.txt"});
    EXPECT_EQ(R.ExitStatus, 1);
    EXPECT_EQ(R.Err, "nuxkerm: x\\x1b]0;owned\\x07\\xc2\\x9b.txt: no such file\n");
}

TEST_F(Program, StoppedTransferEndsTheSeries)
{
    const ProcessResult R = Run({"send", "a.txt", "b.bin", "c.txt"}, {"FAKE_NUXKERM_SENDFILE=1,0"});
    EXPECT_EQ(R.ExitStatus, 1);
    EXPECT_EQ(WithoutOpening(R.Err), "nuxkerm: b.bin: transfer stopped; 1 file not sent\n");
    EXPECT_EQ(Calls(), (Lines{SetComm(DefaultRecord), "KERMSENDFILE a.txt", "KERMSENDFILE b.bin", "KERMSENDDONE"}));
}

// send and server first name the port, its device and the line's settings,
// the server that it waits and how it stops; not without a face, whether
// the option or the variable says so.
TEST_F(Program, SendAndServerSayFirstWhereAndHowTheyRun)
{
    const std::string Pty = Line.Path(); // /dev/pts/N, shown as it is
    const struct {
        const char *Name;
        Lines Args;
        Lines Extra;
        std::string Err;
    } Rows[] = {
        {"send_as_it_comes", {"send", "a.txt"}, {},
         "nuxkerm: send on " + Pty + ": 9600 bps, 8 data bits, parity none, 1 stop bit, flow none\n"},
        {"server_says_it_waits", {"server", "--baud", "115200", "--parity", "even", "--data-bits", "7",
                                  "--stop-bits", "2", "--flow", "rtscts"}, {},
         "nuxkerm: server on " + Pty + ": 115200 bps, 7 data bits, parity even, 2 stop bits, flow rtscts\n"
         "nuxkerm: serving the current directory; waiting for the peer (its FINISH or BYE ends the server, "
         "Ctrl-C here stops it)\n"},
        {"quiet_says_nothing", {"send", "--quiet", "a.txt"}, {}, ""},
        {"no_face_by_the_variable", {"server"}, {"NUXKERM_FACE=none"}, ""},
        {"the_option_before_the_variable", {"send", "--face", "plain", "a.txt"}, {"NUXKERM_FACE=none"},
         "nuxkerm: send on " + Pty + ": 9600 bps, 8 data bits, parity none, 1 stop bit, flow none\n"},
    };
    for (const auto &C : Rows) {
        SCOPED_TRACE(C.Name);
        const ProcessResult R = Run(C.Args, C.Extra);
        EXPECT_EQ(R.ExitStatus, 0) << R.Err;
        EXPECT_EQ(R.Err, C.Err);
    }
}

TEST_F(Program, ServerSetsTheLineThenServes)
{
    const ProcessResult R = Run({"server"});
    EXPECT_EQ(R.ExitStatus, 0) << R.Err;
    EXPECT_EQ(Calls(), (Lines{SetComm(DefaultRecord), "KERMSERVER"}));
}

// The library says through nuxkerm_last_result how the server went: only
// done (every file arrived, then the peer's FINISH or BYE) is success, and
// no result is none. The transfer options reach it through the extensions,
// the log as an absolute path (the library makes it so), never through the
// environment.
TEST_F(Program, ServerExitsOneUnlessEveryFileArrived)
{
    const struct {
        const char *Name;
        Lines Env;
        int Exit;
    } Cases[] = {
        {"done", {"FAKE_NUXKERM_RESULT=done"}, 0},
        {"a_file_failed", {"FAKE_NUXKERM_RESULT=failed"}, 1},
        {"stopped_by_a_signal", {"FAKE_NUXKERM_RESULT=stopped"}, 1},
        {"a_stale_result_is_not_taken", {"NUXKERM_RESULT=failed"}, 0},
        {"no_result_is_no_success", {"FAKE_NUXKERM_RESULT=none"}, 1},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::remove(Log);
        const ProcessResult R = Run({"server"}, C.Env);
        EXPECT_EQ(R.ExitStatus, C.Exit) << R.Err;
    }
    fs::remove(Log);
    const ProcessResult R =
        Run({"server", "--give-up", "0", "--quiet", "--log", "transfers.log", "--collision", "skip", "--hidden",
             "--prefixing", "all"});
    EXPECT_EQ(R.ExitStatus, 0) << R.Err;
    EXPECT_EQ(Calls(), (Lines{SetComm(DefaultRecord), "KERMSERVER NUXKERM_GIVE_UP=0 NUXKERM_FACE=none "
                                                      "NUXKERM_LOG=transfers.log NUXKERM_COLLISION=skip NUXKERM_HIDDEN=1 "
                                                      "NUXKERM_PREFIXING=all"}));
}

TEST_F(Program, SettingsNeedsADisplay)
{
    // Inherited has removed the tester's display variables, so the first case really has none. In
    // the last one a display is named, but the offscreen platform would show no window on it.
    const struct {
        const char *Name;
        Lines Env;
    } Cases[] = {
        {"none_named", {}},
        {"empty_display", {"DISPLAY="}},
        {"offscreen_platform", {"DISPLAY=:0", "QT_QPA_PLATFORM=offscreen"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const ProcessResult R = Run({"settings"}, C.Env);
        // The same status as for a usage error, and the library is not called.
        EXPECT_EQ(R.ExitStatus, 2);
        EXPECT_NE(R.Err.find("needs a display"), std::string::npos) << R.Err;
        EXPECT_EQ(Calls(), Lines{});
    }
}

TEST_F(Program, SettingsPrintsWhatTheDialogGaveBack)
{
    // Answer: the first six bytes of the record handed back, zero after them.
    const struct {
        const char *Name;
        // The bytes are Id, BaudRate low byte first, ByteSize, Parity and StopBits. In "81" "2c01"
        // "05" "04" "01" the speed is 0x012C, or 300, and Id 0x81 is LPT2.
        const char *Answer;
        int Exit;
        const char *Out;
        const char *Err;
    } Cases[] = {
        {"com3_cbr_19200_odd_7", "02" "18ff" "07" "01" "00", 0,
         "--port COM3 --baud 19200 --parity odd --data-bits 7 --stop-bits 1\n", ""},
        {"lpt2_five_bits_one_and_a_half", "81" "2c01" "05" "04" "01", 0,
         "--port LPT2 --baud 300 --parity space --data-bits 5 --stop-bits 1.5\n", ""},
        {"no_port_opened", "fe" "0096" "08" "00" "00", 1,
         "--baud 38400 --parity none --data-bits 8 --stop-bits 1\n", "nuxkerm: the settings name no port (Id 0xfe)\n"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // The log is compared in each round, so it must not hold the previous one's call.
        fs::remove(Log);
        // The options describe a different record from the answers, so output that matches an
        // answer cannot come from the command line. The display only has to be named, because the
        // fake opens no window.
        const ProcessResult R = Run({"settings", "--port", "COM2", "--baud", "38400"},
                                    {"DISPLAY=:99", "FAKE_NUXKERM_SETTINGS=" + Padded(C.Answer)});
        EXPECT_EQ(R.ExitStatus, C.Exit);
        // A field that cannot be named is left out of the printed options and reported on standard
        // error, with status 1; the others are still printed.
        EXPECT_EQ(R.Out, C.Out);
        EXPECT_EQ(R.Err, C.Err);
        // The dialog starts from the record the options describe.
        EXPECT_EQ(Calls(), (Lines{"COMMSETTINGS 01" "0096" "08" "00" "00" "0000" "0000" "0000" "0100"
                                  "00" "00" "0001" "0001" "00" "00" "00" "0000"}));
    }
}

TEST_F(Program, UsageErrorsExitTwoWithAHint)
{
    const struct {
        const char *Name;
        Lines Args;
        const char *FirstLine;
    } Cases[] = {
        {"no_command", {}, "nuxkerm: no command given (send, receive, server, get or settings)"},
        {"unknown_option", {"send", "--speed", "9600", "a.txt"}, "nuxkerm: unknown option '--speed'"},
        {"send_without_file", {"send"}, "nuxkerm: send needs at least one FILE"},
        {"unsupported_speed", {"server", "--baud", "14400"}, "nuxkerm: --baud: unsupported speed '14400' (supported:"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const ProcessResult R = Run(C.Args, {}, "");
        EXPECT_EQ(R.ExitStatus, 2);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(R.Err.rfind(C.FirstLine, 0), 0u) << R.Err;
        EXPECT_TRUE(R.Err.ends_with("\nTry 'nuxkerm --help'.\n")) << R.Err;
        EXPECT_EQ(Calls(), Lines{});
    }
}

// No line is ever guessed: without -l/--device, --port or the port's
// variable the command is refused before the library is loaded.
TEST_F(Program, ALineMustBeNamed)
{
    for (const Lines &Args : {Lines{"send", "a.txt"}, Lines{"receive"}, Lines{"server"}, Lines{"get", "x"}}) {
        SCOPED_TRACE(Args.front());
        const ProcessResult R = Run(Args, {"NUXKERM_COM1="});
        EXPECT_EQ(R.ExitStatus, 2);
        EXPECT_EQ(R.Err.rfind("nuxkerm: no line given: name its device with -l DEVICE (--device)", 0), 0u) << R.Err;
        EXPECT_NE(R.Err.find("\nUsage: nuxkerm send|receive|server|get -l DEVICE"), std::string::npos) << R.Err;
        EXPECT_EQ(Calls(), Lines{});
    }
}

TEST_F(Program, HelpAndVersionGoToStandardOutput)
{
    const ProcessResult Help = Run({"send", "--help"}, {}, "");
    EXPECT_EQ(Help.ExitStatus, 0);
    EXPECT_EQ(Help.Out.rfind("Usage: nuxkerm send -l DEVICE [OPTIONS] FILE...\n", 0), 0u) << Help.Out;
    EXPECT_EQ(Help.Err, "");
    const ProcessResult Version = Run({"--version"}, {}, "");
    EXPECT_EQ(Version.ExitStatus, 0);
    EXPECT_EQ(Version.Out.rfind("nuxkerm ", 0), 0u) << Version.Out;
}

TEST_F(Program, MissingExportIsNamedAndNothingIsCalled)
{
    // This build of the fake lacks only KERMSERVER. The empty log shows that its KERMSETCOMM was
    // not called either, so a library without the needed function is refused before it touches the
    // line.
    const ProcessResult R = Run({"server"}, {}, FAKE_LIBRARY_NO_SERVER);
    EXPECT_EQ(R.ExitStatus, 1);
    EXPECT_EQ(R.Err, std::string("nuxkerm: ") + FAKE_LIBRARY_NO_SERVER + " has no KERMSERVER\n");
    EXPECT_EQ(Calls(), Lines{});
}

TEST_F(Program, LibraryThatDoesNotLoadIsReported)
{
    // a.txt holds plain text, so it exists but cannot be loaded. Only the message up to the path
    // is compared, because the reason after it depends on the system's loader.
    const ProcessResult R = Run({"server"}, {}, (Dir / "a.txt").string());
    EXPECT_EQ(R.ExitStatus, 1);
    EXPECT_EQ(R.Err.rfind("nuxkerm: cannot load " + (Dir / "a.txt").string() + ": ", 0), 0u) << R.Err;
}

TEST_F(Program, UnusableDeviceStopsBeforeTheLibrary)
{
    const UniqueFd Holder(::open(Line.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(Holder.valid());
    ASSERT_EQ(::flock(Holder.get(), LOCK_EX | LOCK_NB), 0);
    // What is no serial device is refused, not written to, and hangs nothing.
    const std::string Regular = (Dir / "a.txt").string();
    const std::string Fifo = (Dir / "fifo").string();
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    // A line whose UUCP lock file a live program (init) holds.
    const PtyEnd Other = PtyEnd::Open();
    const fs::path Locks = Dir / "locks";
    fs::create_directory(Locks);
    const std::string LockFile = (Locks / ("LCK.." + fs::canonical(Other.Path()).filename().string())).string();
    std::ofstream(LockFile) << std::setw(10) << 1 << "\n";
    const struct {
        const char *Name;
        Lines Args;
        std::string Err;
    } Cases[] = {
        {"no_such_device", {"server", "--device", "/dev/nonexistent"},
         "nuxkerm: /dev/nonexistent: no such device\n"},
        {"held_by_another_program", {"send", "--port", "com2", "--device", Line.Path(), "a.txt"},
         "nuxkerm: " + Line.Path() + ": held by another program\n"},
        {"regular_file", {"send", "--device", Regular, "b.bin"},
         "nuxkerm: " + Regular + ": not a serial device\n"},
        {"dev_null", {"server", "--device", "/dev/null"}, "nuxkerm: /dev/null: not a serial device\n"},
        {"dev_null_as_printer", {"server", "--port", "LPT1", "--device", "/dev/null"},
         "nuxkerm: /dev/null: not a printer or serial device\n"},
        {"fifo", {"server", "--device", Fifo}, "nuxkerm: " + Fifo + ": not a serial device\n"},
        {"uucp_lock_of_a_live_program", {"server", "--device", Other.Path()},
         "nuxkerm: " + Other.Path() + ": held by another program (process 1, " + LockFile + ")\n"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const ProcessResult R = Run(C.Args, {"NUXKERM_LOCK_DIR=" + Locks.string()});
        EXPECT_EQ(R.ExitStatus, 1);
        EXPECT_EQ(R.Err, C.Err);
        EXPECT_EQ(Calls(), Lines{});
    }
    std::ifstream In(Regular);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), "alpha") << "left untouched";
}

// What a local user can leave at the lock's name denies the line to nobody:
// a dangling link, an empty file from long ago, a folder; and the lock of
// the program's parent (a terminal program running it) is its own.
TEST_F(Program, LeftoverLocksDenyNothing)
{
    const PtyEnd Other = PtyEnd::Open();
    const fs::path Locks = Dir / "locks";
    fs::create_directory(Locks);
    const fs::path LockFile = Locks / ("LCK.." + fs::canonical(Other.Path()).filename().string());
    const struct {
        const char *Name;
        std::function<void()> Plant;
        bool Stays; // the lock is left as it was
    } Rows[] = {
        {"dangling_link", [&] { fs::create_symlink(Dir / "gone", LockFile); }, false},
        {"old_empty_file",
         [&] {
             std::ofstream{LockFile};
             fs::last_write_time(LockFile, fs::file_time_type::clock::now() - std::chrono::minutes(5));
         },
         false},
        {"folder", [&] { fs::create_directory(LockFile); }, false},
        {"our_parent", [&] { std::ofstream(LockFile) << std::setw(10) << ::getpid() << "\n"; }, true},
    };
    for (const auto &R : Rows) {
        SCOPED_TRACE(R.Name);
        R.Plant();
        const ProcessResult Result = Run({"server", "--device", Other.Path()}, {"NUXKERM_LOCK_DIR=" + Locks.string()});
        EXPECT_EQ(WithoutOpening(Result.Err), "");
        ASSERT_FALSE(Calls().empty());
        EXPECT_EQ(Calls().back(), "KERMSERVER");
        EXPECT_EQ(fs::exists(fs::symlink_status(LockFile)), R.Stays);
        fs::remove(LockFile);
        fs::remove(Log);
    }
}

TEST_F(Program, FindsTheLibraryBesideItsRealPath)
{
    // An installed layout: bin/nuxkerm and the library under its soname,
    // in the configured library directory or as in the build tree (lib/);
    // the program started through a link from elsewhere.
    const std::string Soname = "libnuxkerm.so." NUXKERM_SOVERSION;
    // Both layouts are built from scratch. What the previous round left is removed first, because
    // copy_file and create_symlink fail when the target exists.
    for (const char *LibDir : {NUXKERM_LIBDIR_FROM_BINDIR, "../lib"}) {
        SCOPED_TRACE(LibDir);
        const fs::path Inst = Dir / "inst";
        fs::remove_all(Inst);
        fs::remove(Dir / "nuxkerm-link");
        fs::remove(Log);
        // Folds the ".." in the text of the path alone, so "inst/bin/../lib" becomes "inst/lib".
        const fs::path Lib = (Inst / "bin" / LibDir).lexically_normal();
        fs::create_directories(Inst / "bin");
        fs::create_directories(Lib);
        // A copy and not a link, so that the program's real path lies inside this layout.
        fs::copy_file(NUXKERM_PROGRAM, Inst / "bin" / "nuxkerm");
        fs::copy_file(FAKE_LIBRARY, Lib / Soname);
        fs::create_symlink(Inst / "bin" / "nuxkerm", Dir / "nuxkerm-link");

        // No --library is passed, and the link stands in a directory without a library beside it,
        // so the program has to follow the link to its real place.
        const ProcessResult R = Run({"server"}, {}, "", (Dir / "nuxkerm-link").string());
        EXPECT_EQ(R.ExitStatus, 0) << R.Err;
        // The recorded calls show that the copied fake was loaded, and not some other library of
        // that name.
        EXPECT_EQ(Calls(), (Lines{SetComm(DefaultRecord), "KERMSERVER"}));
    }
}

} // namespace
} // namespace nuxkerm::testing
