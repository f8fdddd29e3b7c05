// nuxkerm without a display, as its users meet it: in a terminal (a
// pseudo-terminal here, read and typed into as a person would), into a log,
// against a dead line and against a plain receiver. C-Kermit and G-Kermit on
// end B of the virtual null-modem. Real programs and real time.
#include "kermit_command.h"
#include "packet_log.h"
#include "peer.h"
#include "peers_test.h"
#include "scratch_dir.h"
#include "test_files.h"

#include "nullmodem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

extern char **environ;

namespace nuxkerm::interop {
namespace {

using nuxkerm::testing::NullModem;
using Clock = std::chrono::steady_clock;

constexpr double RunSeconds = 30;

// nuxkerm on a pseudo-terminal of its own: standard input, output and error
// and the controlling terminal, as in a person's terminal window.
class OnTerminal {
public:
    OnTerminal(const std::vector<std::string> &Argv, const std::filesystem::path &Dir)
    {
        winsize Size{};
        Size.ws_col = 100;
        Size.ws_row = 24;
        Pid_ = ::forkpty(&Master_, nullptr, nullptr, &Size);
        if (Pid_ == 0) {
            std::vector<char *> Args;
            for (const std::string &A : Argv)
                Args.push_back(const_cast<char *>(A.c_str()));
            Args.push_back(nullptr);
            if (::chdir(Dir.c_str()) == 0) {
                ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
                ::unsetenv("DISPLAY");
                ::unsetenv("WAYLAND_DISPLAY");
                ::setenv("LSAN_OPTIONS", "suppressions=" NUXKERM_LSAN_SUPPRESSIONS, 1);
                ::execv(Args[0], Args.data());
            }
            ::_exit(127);
        }
    }
    ~OnTerminal()
    {
        if (Pid_ > 0 && !Ended_) {
            ::kill(Pid_, SIGKILL);
            ::waitpid(Pid_, nullptr, 0);
        }
        if (Master_ >= 0)
            ::close(Master_);
    }

    bool Started() const { return Pid_ > 0 && Master_ >= 0; }
    pid_t Pid() const { return Pid_; }

    // Reads what the program shows until Seen says it is there.
    template <class F>
    bool ReadUntil(F Seen, double Seconds)
    {
        const auto Until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Seconds));
        while (!Seen(Screen)) {
            if (Clock::now() >= Until || !ReadSome(Until))
                return false;
        }
        return true;
    }

    void Type(const std::string &Keys) const { [[maybe_unused]] const ssize_t N = ::write(Master_, Keys.data(), Keys.size()); }

    // The exit status, reading the rest of the screen meanwhile; -1 when the
    // program did not end in time or did not exit.
    int Wait(double Seconds)
    {
        const auto Until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Seconds));
        int Status = 0;
        for (;;) {
            const pid_t Got = ::waitpid(Pid_, &Status, WNOHANG);
            if (Got == Pid_)
                break;
            if (Clock::now() >= Until)
                return -1;
            ReadSome(Clock::now() + std::chrono::milliseconds(50));
        }
        Ended_ = true;
        while (ReadSome(Clock::now() + std::chrono::milliseconds(50))) {
        }
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    }

    // The terminal's settings as the program left them.
    termios Settings() const
    {
        termios T{};
        ::tcgetattr(Master_, &T);
        return T;
    }

    std::string Screen;

private:
    bool ReadSome(Clock::time_point Until)
    {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Until - Clock::now()).count();
        pollfd P{Master_, POLLIN, 0};
        if (::poll(&P, 1, static_cast<int>(std::max<long long>(Left, 0))) <= 0)
            return false;
        char Buffer[512];
        const ssize_t N = ::read(Master_, Buffer, sizeof Buffer);
        if (N <= 0)
            return false;
        Screen.append(Buffer, static_cast<std::size_t>(N));
        return true;
    }

    pid_t Pid_ = -1;
    int Master_ = -1;
    bool Ended_ = false;
};

class Headless : public PeersTest {
protected:
    std::vector<std::string> NuxkermArgv(std::vector<std::string> Args) const
    {
        std::vector<std::string> Argv{NUXKERM_PROGRAM};
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        Argv.insert(Argv.end(), {"--device", Line.PathA(), "--baud", "38400"});
        return Argv;
    }
    // Standard error into its log file: no terminal, plain lines.
    PeerCommand Nuxkerm(std::vector<std::string> Args) const
    {
        return PeerCommand(NuxkermArgv(std::move(Args)), {},
                           {"QT_QPA_PLATFORM=offscreen", "LSAN_OPTIONS=suppressions=" NUXKERM_LSAN_SUPPRESSIONS});
    }

    Peer Listening(const PeerCommand &Command)
    {
        Peer Started = StartPeer(Command, Theirs);
        EXPECT_TRUE(WaitUntilReading(Started, Line.PathB(), DeadlineIn(RunSeconds)))
            << "never listened\n" << LogTail(Started.LogPath());
        return Started;
    }

    static PeerResult Ended(Peer &P, double Seconds = RunSeconds) { return WaitPeer(P, DeadlineIn(Seconds)); }

    NullModem Line{{.BaudRate = 38400}};
};

// In a terminal: the status line moves while the file goes, and the key a
// or Ctrl-C stops the send as Abort would: C-Kermit gets our 'E' (and ends
// at once instead of waiting out its retries), the program says why and
// exits 1, and the terminal has its own settings back.
TEST_F(Headless, InATerminalTheStatusLineMovesAndAKeyOrCtrlCStopsTheSend)
{
    const struct {
        const char *Name;
        const char *Keys;
        const char *Why;
    } Rows[] = {
        {"key_a", "a", "big.bin: stopped after "},
        {"ctrl_c", "\x03", "stopped by SIGINT"},
    };
    WriteFile(Ours / "big.bin", BinaryContents(256 * 1024));
    for (const auto &R : Rows) {
        SCOPED_TRACE(R.Name);
        LineSettings EndB(Line.PathB());
        EndB.PacketLog = Scratch.Path() / (std::string(R.Name) + ".packets");
        Peer Receiver = Listening(KermitCommand({PeerKind::CKermit, PeerRole::Receive}, EndB));
        OnTerminal Sender(NuxkermArgv({"send", "big.bin"}), Ours);
        ASSERT_TRUE(Sender.Started());
        const termios Before = Sender.Settings();
        // Two status lines with a count, the second further on.
        EXPECT_TRUE(Sender.ReadUntil(
            [](const std::string &S) { return S.find("/262144 bytes", S.find("/262144 bytes") + 1) != std::string::npos &&
                                              S.find('%') != std::string::npos && S.find(" left") != std::string::npos; },
            RunSeconds))
            << Sender.Screen;
        EXPECT_NE(Sender.Screen.find("\rbig.bin  "), std::string::npos) << Sender.Screen;
        Sender.Type(R.Keys);
        EXPECT_EQ(Sender.Wait(RunSeconds), 1) << Sender.Screen;
        EXPECT_NE(Sender.Screen.find(R.Why), std::string::npos) << Sender.Screen;
        EXPECT_NE(Sender.Screen.find("transfer stopped"), std::string::npos) << Sender.Screen;
        const termios After = Sender.Settings();
        EXPECT_EQ(After.c_lflag & (ICANON | ECHO), Before.c_lflag & (ICANON | ECHO));
        const PeerResult Theirs = Ended(Receiver, 10);
        EXPECT_EQ(Theirs.How, PeerResult::Ending::Exited) << Theirs.Describe();
        bool GotE = false;
        for (const LoggedPacket &P : ReadPacketLog(EndB.PacketLog))
            GotE = GotE || (!P.Sent && P.Type == 'E');
        EXPECT_TRUE(GotE) << LogTail(EndB.PacketLog);
    }
}

// Nobody on the line, and a plain receiver that ends after its one file:
// the stand-in gives up after --give-up seconds without a packet and says
// why, in plain lines (standard error is a file here).
TEST_F(Headless, NoAnswerFromTheLineIsGivenUpAndAPlainReceiverTakesEveryFile)
{
    WriteFile(Ours / "one.txt", TextContents(4000));
    WriteFile(Ours / "two.txt", TextContents(3000));
    {
        SCOPED_TRACE("dead_line");
        Peer Sender = StartPeer(Nuxkerm({"send", "--give-up", "3", "one.txt"}), Ours);
        const PeerResult R = Ended(Sender, 20);
        EXPECT_TRUE(R.How == PeerResult::Ending::Exited && R.ExitCode == 1) << R.Describe();
        EXPECT_LT(R.WallSeconds, 12);
        const std::string Said = LogTail(Sender.LogPath());
        EXPECT_NE(Said.find("Sending one.txt (4000 bytes)"), std::string::npos) << Said;
        EXPECT_NE(Said.find("one.txt: stopped after 0 bytes in "), std::string::npos) << Said;
        EXPECT_NE(Said.find("no answer from the peer for 3 s"), std::string::npos) << Said;
        EXPECT_EQ(Said.find('\033'), std::string::npos) << Said;
    }
    {
        SCOPED_TRACE("plain_receiver_two_files");
        Peer Receiver = Listening(KermitCommand({PeerKind::GKermit, PeerRole::Receive}, LineSettings(Line.PathB())));
        Peer Sender = StartPeer(Nuxkerm({"send", "--no-finish", "--give-up", "3", "one.txt", "two.txt"}), Ours);
        const PeerResult R = Ended(Sender, 30);
        EXPECT_TRUE(R.How == PeerResult::Ending::Exited && R.ExitCode == 0) << R.Describe();
        const std::string Said = LogTail(Sender.LogPath());
        EXPECT_NE(Said.find("one.txt: 4000 bytes in "), std::string::npos) << Said;
        EXPECT_NE(Said.find("two.txt: 3000 bytes in "), std::string::npos) << Said;
        EXPECT_FALSE(FileDifference(Ours / "one.txt", Theirs / "one.txt"));
        EXPECT_FALSE(FileDifference(Ours / "two.txt", Theirs / "two.txt"));
        const PeerResult Took = Ended(Receiver, 5);
        EXPECT_TRUE(Took.Succeeded()) << Took.Describe();
    }
}

// In a terminal the server asks File Already Exists there, with the
// dialog's two answers, skip, and abort; a typed name takes the new file,
// and with no key within the give-up time the new file goes beside the old.
TEST_F(Headless, InATerminalTheServerAsksWhetherToOverwrite)
{
    const struct {
        const char *Name;
        const char *Keys;
        const char *Typed; // at the prompt for another name
        const char *Stored; // where the new file goes; empty: nowhere
    } Rows[] = {
        {"overwrite", "o", "", "words.txt"},
        {"save_as_typed", "s", "other.txt\n", "other.txt"},
        {"skip", "k", "", ""},
        {"abort", "a", "", ""},
        {"no_answer", "", "", "words.txt.~1~"},
    };
    const std::string Old = TextContents(500);
    const std::string New = TextContents(7000);
    WriteFile(Theirs / "WORDS.TXT", New);
    for (const auto &R : Rows) {
        SCOPED_TRACE(R.Name);
        WriteFile(Ours / "words.txt", Old);
        std::filesystem::remove(Ours / "other.txt");
        std::filesystem::remove(Ours / "words.txt.~1~");
        OnTerminal Server(NuxkermArgv({"server", "--give-up", "3"}), Ours);
        ASSERT_TRUE(Server.Started());
        ASSERT_TRUE(WaitUntilReading(Server.Pid(), Line.PathA(), DeadlineIn(RunSeconds)));
        Peer Sender = StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Send, {"WORDS.TXT"}, true},
                                              LineSettings(Line.PathB())),
                                Theirs);
        EXPECT_TRUE(Server.ReadUntil(
            [](const std::string &S) { return S.find("words.txt exists: o overwrite it") != std::string::npos; },
            RunSeconds))
            << Server.Screen;
        Server.Type(R.Keys);
        if (*R.Typed != '\0') {
            EXPECT_TRUE(Server.ReadUntil(
                [](const std::string &S) { return S.find("save as (Enter: a free name beside it): ") != std::string::npos; },
                RunSeconds))
                << Server.Screen;
            Server.Type(R.Typed);
        }
        const PeerResult Theirs = Ended(Sender);
        if (*R.Stored == '\0') {
            EXPECT_NE(Server.Wait(RunSeconds), -1) << Server.Screen;
            EXPECT_EQ(ReadFile(Ours / "words.txt"), Old);
            EXPECT_FALSE(std::filesystem::exists(Ours / "words.txt.~1~")) << Server.Screen;
            continue;
        }
        EXPECT_TRUE(Theirs.Succeeded()) << Theirs.Describe() << LogTail(Sender.LogPath());
        EXPECT_EQ(Server.Wait(RunSeconds), 0) << Server.Screen;
        ASSERT_TRUE(std::filesystem::exists(Ours / R.Stored)) << Server.Screen;
        EXPECT_EQ(ReadFile(Ours / R.Stored), New) << Server.Screen;
        if (std::string(R.Stored) != "words.txt") {
            EXPECT_EQ(ReadFile(Ours / "words.txt"), Old);
        }
        EXPECT_NE(Server.Screen.find("Server: 1 received, 0 sent, 0 failed"), std::string::npos) << Server.Screen;
    }
}

// The real server in a home folder, against C-Kermit sending what a
// hostile peer would: dotfiles, a taken name, the log's own name. By
// default nothing that was there changes: the dotfile arrives visible, the
// taken name goes to a free name. What the user allows (--hidden,
// --collision backup) moves the old files aside; the log's name is never
// taken, and the log keeps only its own lines.
TEST_F(Headless, TheServerDisplacesNothingThePeerNames)
{
    const struct {
        const char *Name;
        std::vector<std::string> Options;
        std::vector<std::pair<std::string, std::string>> Files; // name, what it holds afterwards
    } Rows[] = {
        {"by_default",
         {},
         {{".bashrc", "# the user's own\n"},
          {"_bashrc", "peer's .bashrc\n"},
          {"taken.txt", "old\n"},
          {"taken.txt.~1~", "peer's taken.txt\n"},
          {"transfers.log.~1~", "peer's transfers.log\n"}}},
        {"hidden_names_and_backup_allowed",
         {"--hidden", "--collision", "backup"},
         {{".bashrc", "peer's .bashrc\n"},
          {".bashrc.~1~", "# the user's own\n"},
          {"taken.txt", "peer's taken.txt\n"},
          {"taken.txt.~1~", "old\n"},
          {"transfers.log.~1~", "peer's transfers.log\n"}}},
    };
    for (const char *Name : {".bashrc", "taken.txt", "transfers.log"})
        WriteFile(Theirs / Name, std::string("peer's ") + Name + "\n");
    for (const auto &R : Rows) {
        SCOPED_TRACE(R.Name);
        std::filesystem::remove_all(Ours);
        std::filesystem::create_directory(Ours);
        WriteFile(Ours / ".bashrc", "# the user's own\n");
        WriteFile(Ours / "taken.txt", "old\n");
        std::vector<std::string> Args{"server", "--log", "transfers.log"};
        Args.insert(Args.end(), R.Options.begin(), R.Options.end());
        Peer Server = StartPeer(Nuxkerm(Args), Ours);
        ASSERT_TRUE(WaitUntilReading(Server, Line.PathA(), DeadlineIn(RunSeconds))) << LogTail(Server.LogPath());
        Peer Sender = StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Send,
                                               {".bashrc", "taken.txt", "transfers.log"}, true},
                                              LineSettings(Line.PathB())),
                                Theirs);
        const PeerResult Sent = Ended(Sender);
        EXPECT_TRUE(Sent.Succeeded()) << Sent.Describe() << LogTail(Sender.LogPath());
        const PeerResult Served = Ended(Server);
        EXPECT_TRUE(Served.Succeeded()) << Served.Describe() << LogTail(Server.LogPath());
        std::size_t Expected = 1; // the log
        for (const auto &[Name, Holds] : R.Files) {
            EXPECT_EQ(ReadFile(Ours / Name), Holds) << Name;
            ++Expected;
        }
        std::size_t Here = 0;
        for (const auto &E : std::filesystem::directory_iterator(Ours))
            Here += E.path().filename() != ".peer-logs" && E.path().filename().string().rfind(".nuxkerm", 0) != 0;
        EXPECT_EQ(Here, Expected) << "nothing else in the folder";
        const std::string Log = ReadFile(Ours / "transfers.log");
        EXPECT_EQ(std::count(Log.begin(), Log.end(), '\n'), 3) << Log;
        EXPECT_EQ(Log.find("peer's"), std::string::npos) << Log;
    }
}

// Without a display neither a sender nor a server loads Qt Gui or Widgets,
// nor the dialogs' shared object: the dynamic linker's record of what each
// process loaded (LD_DEBUG=files) names none of them.
TEST_F(Headless, NeitherSendNorServerLoadsQtGuiWidgetsOrTheDialogs)
{
    WriteFile(Ours / "one.txt", TextContents(2000));
    const std::filesystem::path Loads = Ours / "loads";
    std::filesystem::create_directory(Loads);
    const auto Run = [&](std::vector<std::string> Args, const std::string &Device, const std::string &As) {
        Args.insert(Args.begin(), NUXKERM_PROGRAM);
        Args.insert(Args.end(), {"--device", Device, "--baud", "38400"});
        // No platform and no display named: the run as a user's shell has it.
        return PeerCommand(std::move(Args), {},
                           {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=", "LD_DEBUG=files",
                            "LD_DEBUG_OUTPUT=" + (Loads / As).string(),
                            "LSAN_OPTIONS=suppressions=" NUXKERM_LSAN_SUPPRESSIONS});
    };
    Peer Server = StartPeer(Run({"server"}, Line.PathB(), "server"), Theirs);
    ASSERT_TRUE(WaitUntilReading(Server, Line.PathB(), DeadlineIn(RunSeconds))) << LogTail(Server.LogPath());
    Peer Sender = StartPeer(Run({"send", "one.txt"}, Line.PathA(), "send"), Ours);
    const PeerResult Sent = Ended(Sender);
    EXPECT_TRUE(Sent.Succeeded()) << Sent.Describe() << LogTail(Sender.LogPath());
    const PeerResult Served = Ended(Server);
    EXPECT_TRUE(Served.Succeeded()) << Served.Describe() << LogTail(Server.LogPath());
    EXPECT_FALSE(FileDifference(Ours / "one.txt", Theirs / "one.txt"));

    std::vector<std::string> Seen;
    for (const auto &E : std::filesystem::directory_iterator(Loads))
        Seen.push_back(E.path().filename().string());
    std::sort(Seen.begin(), Seen.end());
    ASSERT_EQ(Seen.size(), 2u) << "one record per process";
    for (const std::string &Name : Seen) {
        SCOPED_TRACE(Name);
        const std::string Record = ReadFile(Loads / Name);
        EXPECT_NE(Record.find("libnuxkerm.so"), std::string::npos) << "the library itself is loaded";
        EXPECT_NE(Record.find("libQt6Core.so"), std::string::npos);
        for (const char *Never : {"libQt6Gui.so", "libQt6Widgets.so", "nuxkerm-dialogs.so"})
            EXPECT_EQ(Record.find(Never), std::string::npos) << Never;
    }
}

} // namespace
} // namespace nuxkerm::interop
