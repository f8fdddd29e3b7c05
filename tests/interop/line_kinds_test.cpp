// The lines a user hands nuxkerm besides a serial device: the terminal of a
// shell session it runs at the far end of, standard input and output ("-")
// as socat and terminal programs pass them, and a raw TCP connection
// ("tcp:HOST:PORT") to a listener on the loopback address. C-Kermit or
// G-Kermit on the other end; real programs and real time.
#include "kermit_command.h"
#include "peer.h"
#include "peers_test.h"
#include "test_files.h"

#include "nullmodem.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace nuxkerm::interop {
namespace {

using nuxkerm::testing::NullModem;

constexpr double RunSeconds = 40;

const std::vector<std::string> OurEnvironment{"QT_QPA_PLATFORM=offscreen",
                                              "LSAN_OPTIONS=suppressions=" NUXKERM_LSAN_SUPPRESSIONS};

// A loopback port nobody listens on at the moment it is asked for.
int FreeLoopbackPort()
{
    const int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Size = sizeof(A);
    int Port = 0;
    if (::bind(Fd, reinterpret_cast<sockaddr *>(&A), sizeof(A)) == 0
        && ::getsockname(Fd, reinterpret_cast<sockaddr *>(&A), &Size) == 0)
        Port = ntohs(A.sin_port);
    ::close(Fd);
    return Port;
}

std::string Joined(const std::vector<std::string> &Words)
{
    std::string Line;
    for (const std::string &W : Words)
        Line += (Line.empty() ? "" : " ") + W;
    return Line;
}

class LineKinds : public PeersTest {
protected:
    void SetUp() override
    {
        PeersTest::SetUp();
        if (!IsSkipped() && !Installed("socat"))
            GTEST_SKIP() << "socat is not installed";
    }

    static std::vector<std::string> Nuxkerm(std::vector<std::string> Args)
    {
        Args.insert(Args.begin(), NUXKERM_PROGRAM);
        return Args;
    }

    static PeerCommand Socat(std::vector<std::string> Addresses)
    {
        Addresses.insert(Addresses.begin(), "socat");
        return PeerCommand(Addresses, {}, OurEnvironment);
    }

    static void ExpectExit(Peer &P, int Code)
    {
        const PeerResult R = WaitPeer(P, DeadlineIn(RunSeconds));
        EXPECT_TRUE(R.How == PeerResult::Ending::Exited && R.ExitCode == Code) << R.Describe();
    }

    std::vector<std::string> TwoFiles(const std::filesystem::path &Dir)
    {
        WriteFile(Dir / "words.txt", TextContents(30 * 1024));
        WriteFile(Dir / "every-byte.bin", BinaryContents(SequenceWrapBytes));
        return {"words.txt", "every-byte.bin"};
    }

    void ExpectArrived(const std::vector<std::string> &Names, const std::filesystem::path &From,
                       const std::filesystem::path &To)
    {
        for (const auto &Name : Names) {
            const auto Difference = FileDifference(From / Name, To / Name);
            EXPECT_FALSE(Difference) << Name << ": " << *Difference;
        }
    }

    // C-Kermit on end B sends Files to a server of ours and finishes it.
    void CKermitSendsAndFinishes(const std::vector<std::string> &Files)
    {
        Peer Sender =
            StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Send, Files, true}, LineSettings(Line.PathB())),
                      Theirs);
        ExpectExit(Sender, 0);
    }

    NullModem Line;
};

// nuxkerm run from a shell whose terminal is the line (a board's console, a
// remote login): /dev/tty is the line, standard input is the line, and
// standard error is the line or elsewhere. The keys are never read from it
// and nothing is written to it but packets; status goes to standard error
// only where that is not the line.
TEST_F(LineKinds, ServerAtTheFarEndOfAShellSession)
{
    // Another terminal for standard error, where the status line belongs.
    int Master = -1;
    int Slave = -1;
    ASSERT_EQ(::openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0);
    const std::string Other = ::ttyname(Slave);
    const struct {
        const char *Name;
        std::string Shell;
        bool StatusElsewhere;
    } Cases[] = {
        {"standard error on another terminal", "exec \"$0\" server --device /dev/tty 2>" + Other, true},
        {"standard error on the line", "exec \"$0\" server --device /dev/tty 2>&1", false},
    };
    const std::vector<std::string> Files = TwoFiles(Theirs);
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        std::filesystem::remove_all(Ours);
        std::filesystem::create_directories(Ours);
        PeerCommand Shell({"sh", "-c", C.Shell, NUXKERM_PROGRAM}, Line.PathA(), OurEnvironment);
        Shell.ControllingTerminal = true;
        Peer Server = StartPeer(Shell, Ours);
        ASSERT_TRUE(WaitUntilReading(Server, Line.PathA(), DeadlineIn(RunSeconds))) << LogTail(Server.LogPath());
        CKermitSendsAndFinishes(Files);
        ExpectExit(Server, 0);
        ExpectArrived(Files, Theirs, Ours);
        std::string Shown;
        for (pollfd P{Master, POLLIN, 0}; ::poll(&P, 1, 100) > 0;) {
            char Buf[512];
            const ssize_t N = ::read(Master, Buf, sizeof Buf);
            if (N <= 0)
                break;
            Shown.append(Buf, static_cast<size_t>(N));
        }
        EXPECT_EQ(Shown.find("Server: 2 received") != std::string::npos, C.StatusElsewhere) << Shown;
    }
    ::close(Slave);
    ::close(Master);
}

// A line handed over already set up (a remote console, a terminal
// program's line) runs at the speed the near end runs at: a run that names
// no speed keeps it; --baud still sets one.
TEST_F(LineKinds, ALineHandedOverKeepsItsSpeedUnlessOneIsNamed)
{
    const struct {
        const char *Device;
        bool Controlling;
        const char *Baud; // nullptr: none named
        speed_t Expected;
    } Cases[] = {
        {"-", false, nullptr, B115200},
        {"-", false, "38400", B38400},
        {"/dev/tty", true, nullptr, B115200},
        {"/dev/tty", true, "38400", B38400},
    };
    const int Fd = ::open(Line.PathA().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(Fd, 0);
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Device) + " --baud " + (C.Baud != nullptr ? C.Baud : "(none)"));
        termios T{};
        ASSERT_EQ(::tcgetattr(Fd, &T), 0);
        ::cfsetspeed(&T, B115200);
        ASSERT_EQ(::tcsetattr(Fd, TCSANOW, &T), 0);
        std::vector<std::string> Args{"server", "--device", C.Device};
        if (C.Baud != nullptr)
            Args.insert(Args.end(), {"--baud", C.Baud});
        PeerCommand Command(Nuxkerm(Args), Line.PathA(), OurEnvironment);
        Command.ControllingTerminal = C.Controlling;
        Peer Server = StartPeer(Command, Ours);
        ASSERT_TRUE(WaitUntilReading(Server, Line.PathA(), DeadlineIn(RunSeconds))) << LogTail(Server.LogPath());
        ASSERT_EQ(::tcgetattr(Fd, &T), 0);
        EXPECT_EQ(::cfgetospeed(&T), C.Expected);
        WaitPeer(Server, DeadlineIn(0));
    }
    ::close(Fd);
}

// "--device -": the line is standard input and output, a socket pair or a
// pipe pair from socat (no terminal), or a terminal given as standard input
// and output. C-Kermit sends to our server on the other end; no lock is
// taken for the line.
TEST_F(LineKinds, ServerOnStandardInputAndOutput)
{
    const std::vector<std::string> Files = TwoFiles(Theirs);
    const std::string Server = Joined(Nuxkerm({"server", "--device", "-"}));
    const struct {
        const char *Name;
        PeerCommand Command;
    } Cases[] = {
        {"a socket pair", Socat({"FILE:" + Line.PathA() + ",rawer", "EXEC:" + Server})},
        {"a pipe pair", Socat({"FILE:" + Line.PathA() + ",rawer", "EXEC:" + Server + ",pipes"})},
        {"a terminal", PeerCommand(Nuxkerm({"server", "--device", "-"}), Line.PathA(), OurEnvironment)},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        std::filesystem::remove_all(Ours);
        std::filesystem::create_directories(Ours);
        Peer Ourside = StartPeer(C.Command, Ours);
        ASSERT_TRUE(WaitUntilReading(Ourside, Line.PathA(), DeadlineIn(RunSeconds))) << LogTail(Ourside.LogPath());
        CKermitSendsAndFinishes(Files);
        ExpectExit(Ourside, 0);
        ExpectArrived(Files, Theirs, Ours);
    }
}

// G-Kermit and nuxkerm joined by socat with nothing but their standard
// input and output, as a terminal program's external-protocol hook runs
// them: our sender to G-Kermit's receiver, over a socket pair and over
// pipes.
TEST_F(LineKinds, SendToGKermitOverStandardInputAndOutput)
{
    const std::string Receiver = Joined(KermitCommand({PeerKind::GKermit, PeerRole::Receive}, LineSettings("-")).Argv);
    for (const char *Kind : {"", ",pipes"}) {
        SCOPED_TRACE(*Kind == 0 ? "a socket pair" : "pipes");
        std::filesystem::remove_all(Theirs);
        std::filesystem::create_directories(Theirs);
        WriteFile(Ours / "every-byte.bin", BinaryContents(SequenceWrapBytes));
        const std::string Sender =
            Joined(Nuxkerm({"send", "--no-finish", "--device", "-", (Ours / "every-byte.bin").string()}));
        Peer Joined = StartPeer(Socat({"EXEC:" + Receiver + Kind, "EXEC:" + Sender + Kind}), Theirs);
        ExpectExit(Joined, 0);
        ExpectArrived({"every-byte.bin"}, Ours, Theirs);
    }
}

// "--device tcp:HOST:PORT": a listener on the loopback address passes the
// connection on to C-Kermit's server on end B, as a console server passes
// its TCP port on to a serial line.
TEST_F(LineKinds, SendOverTcpToCKermitServer)
{
    const std::vector<std::string> Files = TwoFiles(Ours);
    const int Port = FreeLoopbackPort();
    ASSERT_NE(Port, 0);
    Peer Server = StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Server}, LineSettings(Line.PathB())), Theirs);
    ASSERT_TRUE(WaitUntilReading(Server, Line.PathB(), DeadlineIn(RunSeconds))) << LogTail(Server.LogPath());
    Peer Listener = StartPeer(
        Socat({"FILE:" + Line.PathA() + ",rawer", "TCP-LISTEN:" + std::to_string(Port) + ",bind=127.0.0.1,reuseaddr"}),
        Theirs);
    ASSERT_TRUE(WaitUntilReading(Listener, Line.PathA(), DeadlineIn(RunSeconds)));
    std::vector<std::string> Args{"send", "--device", "tcp:127.0.0.1:" + std::to_string(Port)};
    Args.insert(Args.end(), Files.begin(), Files.end());
    Peer Sender = StartPeer(PeerCommand(Nuxkerm(Args), {}, OurEnvironment), Ours);
    ExpectExit(Sender, 0);
    ExpectExit(Server, 0);
    ExpectArrived(Files, Ours, Theirs);
}

// A connection that cannot be made ends the run at once with status 1 and
// says why; one that drops under a waiting server ends it with status 1 as
// a line that hangs up does.
TEST_F(LineKinds, TcpRefusedOrDroppedEndsWithExitOne)
{
    WriteFile(Ours / "one.txt", TextContents(1000));
    const int Port = FreeLoopbackPort();
    ASSERT_NE(Port, 0);
    const std::string Address = "tcp:127.0.0.1:" + std::to_string(Port);
    {
        const auto Start = std::chrono::steady_clock::now();
        Peer Refused = StartPeer(PeerCommand(Nuxkerm({"send", "--device", Address, "one.txt"}), {}, OurEnvironment), Ours);
        ExpectExit(Refused, 1);
        EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(10));
        EXPECT_NE(LogTail(Refused.LogPath()).find(Address + ": connection refused"), std::string::npos)
            << LogTail(Refused.LogPath());
    }
    Peer Listener = StartPeer(
        Socat({"FILE:" + Line.PathA() + ",rawer", "TCP-LISTEN:" + std::to_string(Port) + ",bind=127.0.0.1,reuseaddr"}),
        Theirs);
    ASSERT_TRUE(WaitUntilReading(Listener, Line.PathA(), DeadlineIn(RunSeconds)));
    Peer Server = StartPeer(PeerCommand(Nuxkerm({"server", "--device", Address}), {}, OurEnvironment), Ours);
    // The server is connected once the listener has opened its end of the
    // line to pass bytes on.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_FALSE(HasEnded(Server)) << LogTail(Server.LogPath());
    WaitPeer(Listener, DeadlineIn(0)); // ends it: the connection drops
    ExpectExit(Server, 1);
    EXPECT_NE(LogTail(Server.LogPath()).find(Address + ": the far end closed the connection"), std::string::npos)
        << LogTail(Server.LogPath());
}

} // namespace
} // namespace nuxkerm::interop
