// The harness proven before our engine takes one end: C-Kermit and G-Kermit
// on both ends of one virtual null-modem, in every role the interop tests
// use. These run the real programs and take a second or so each.
#include "kermit_command.h"
#include "packet_log.h"
#include "peer.h"
#include "scratch_dir.h"
#include "test_files.h"

#include "nullmodem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <thread>

namespace nuxkerm::interop {
namespace {

using nuxkerm::testing::NullModem;

// Far beyond what any of these runs needs; only a hung peer reaches it.
constexpr double RunSeconds = 20;

// Fixture for two programs on one line. Files are made in Outbox and must turn up in Inbox; which
// directory a peer runs in decides whether it gives or takes them.
class PeerHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no test sees the two directories
        // unset. TearDown still runs.
        if (!Installed("kermit") || !Installed("gkermit"))
            GTEST_SKIP() << "C-Kermit or G-Kermit is not installed";
        Outbox = Scratch.Sub("outbox");
        Inbox = Scratch.Sub("inbox");
    }

    void TearDown() override
    {
        // A skipped test has no failure, so its directory is not kept. After a failure the files
        // on both sides remain for a look.
        if (HasFailure()) {
            Scratch.Keep();
            std::cerr << "scratch directory kept: " << Scratch.Path() << "\n";
        }
    }

    LineSettings EndA() const { return LineSettings{Line.PathA()}; }
    LineSettings EndB() const { return LineSettings{Line.PathB()}; }

    // Returns the bare name, not the path: jobs name files relative to the peer's work directory,
    // and ExpectArrived joins the same name to both directories.
    std::string MakeFile(const std::string &Name, const std::string &Contents)
    {
        WriteFile(Outbox / Name, Contents);
        return Name;
    }

    Peer Start(const KermitJob &Job, const LineSettings &End, const std::filesystem::path &Dir)
    {
        return StartPeer(KermitCommand(Job, End), Dir);
    }

    // A receiver or server, ready for the first packet when this returns.
    Peer StartListening(const KermitJob &Job, const LineSettings &End, const std::filesystem::path &Dir)
    {
        Peer Started = Start(Job, End, Dir);
        // An EXPECT, because ASSERT cannot be used in a function that returns a value. The test
        // therefore goes on with a peer that may not be listening, and the log tail printed here
        // explains the later failures.
        EXPECT_TRUE(WaitUntilReading(Started, End.Device, DeadlineIn(RunSeconds)))
            << "peer never listened on " << End.Device << "\n" << LogTail(Started.LogPath());
        return Started;
    }

    // Waits for both; the receiving side is given the same deadline, since it
    // ends as soon as the sender's last packet is acknowledged.
    void ExpectBothSucceed(Peer &First, Peer &Second)
    {
        // Taken once and used for both waits. The two results are collected before either is
        // judged, so a failing sender does not hide how the receiver ended.
        Deadline Until = DeadlineIn(RunSeconds);
        PeerResult A = WaitPeer(First, Until);
        PeerResult B = WaitPeer(Second, Until);
        EXPECT_TRUE(A.Succeeded()) << A.Describe();
        EXPECT_TRUE(B.Succeeded()) << B.Describe();
    }

    void ExpectArrived(const std::vector<std::string> &Names, const std::filesystem::path &From,
                       const std::filesystem::path &To)
    {
        for (const auto &Name : Names) {
            auto Difference = FileDifference(From / Name, To / Name);
            // The message is evaluated only when the expectation fails, which is just when
            // Difference holds a value, so the dereference never meets an empty optional.
            EXPECT_FALSE(Difference) << *Difference;
        }
    }

    // The peers are locals of the test bodies, so they are destroyed before the line they talk on
    // and the directory they run in.
    NullModem Line;
    ScratchDir Scratch;
    std::filesystem::path Outbox, Inbox;
};

TEST_F(PeerHarness, CKermitSendsFilesToCKermitReceive)
{
    // The mix covers a file without data, text, enough binary data to wrap the sequence numbers,
    // and a name that must survive quoting in the command.
    std::vector<std::string> Files = {
        MakeFile("empty.txt", ""),
        MakeFile("words.txt", TextContents(30 * 1024)),
        MakeFile("wraps.bin", BinaryContents(SequenceWrapBytes)),
        MakeFile("name with spaces.bin", BinaryContents(3000)),
    };
    // The receiver comes first and is waited for; a sender started earlier could send its first
    // packet to an end nobody reads yet.
    Peer Receiver = StartListening({PeerKind::CKermit, PeerRole::Receive}, EndB(), Inbox);
    Peer Sender = Start({PeerKind::CKermit, PeerRole::Send, Files}, EndA(), Outbox);
    // Waited for one by one instead of through ExpectBothSucceed, because the sender's WallSeconds
    // is needed below.
    PeerResult Sent = WaitPeer(Sender, DeadlineIn(RunSeconds));
    PeerResult Received = WaitPeer(Receiver, DeadlineIn(RunSeconds));
    EXPECT_TRUE(Sent.Succeeded()) << Sent.Describe();
    EXPECT_TRUE(Received.Succeeded()) << Received.Describe();
    ExpectArrived(Files, Outbox, Inbox);
    // A Send-Init lost to the receiver's start-up costs the sender a timeout
    // of several seconds; the transfer itself takes well under one.
    EXPECT_LT(Sent.WallSeconds, 6.0) << "the receiver was not ready for the first packet";
}

TEST_F(PeerHarness, CKermitSendsToCKermitServerAndFinishesIt)
{
    std::vector<std::string> Files = {MakeFile("one.bin", BinaryContents(5000)),
                                      MakeFile("two.txt", TextContents(7000))};
    Peer Server = StartListening({PeerKind::CKermit, PeerRole::Server}, EndB(), Inbox);
    // The last member, true, has the client finish the server after the transfer. Without it the
    // server would go back to waiting for commands and the wait for its end would run into the
    // deadline.
    Peer Sender = Start({PeerKind::CKermit, PeerRole::Send, Files, true}, EndA(), Outbox);
    ExpectBothSucceed(Sender, Server);
    ExpectArrived(Files, Outbox, Inbox);
}

TEST_F(PeerHarness, CKermitGetsFromCKermitServer)
{
    std::vector<std::string> Files = {MakeFile("asked.bin", BinaryContents(20000))};
    // For a Get the directories change places: the server runs in Outbox and the client in Inbox,
    // so the file still travels from Outbox to Inbox.
    Peer Server = StartListening({PeerKind::CKermit, PeerRole::Server}, EndB(), Outbox);
    Peer Client = Start({PeerKind::CKermit, PeerRole::Get, Files, true}, EndA(), Inbox);
    ExpectBothSucceed(Client, Server);
    ExpectArrived(Files, Outbox, Inbox);
}

TEST_F(PeerHarness, GKermitSendsToCKermitReceive)
{
    // The large file makes the sequence numbers wrap with G-Kermit as the sender too; the second
    // file then has to follow within the same run.
    std::vector<std::string> Files = {MakeFile("g1.bin", BinaryContents(SequenceWrapBytes)),
                                      MakeFile("g2.txt", TextContents(4000))};
    Peer Receiver = StartListening({PeerKind::CKermit, PeerRole::Receive}, EndB(), Inbox);
    Peer Sender = Start({PeerKind::GKermit, PeerRole::Send, Files}, EndA(), Outbox);
    ExpectBothSucceed(Sender, Receiver);
    ExpectArrived(Files, Outbox, Inbox);
}

TEST_F(PeerHarness, CKermitSendsToGKermitReceive)
{
    // The empty file comes last, so the receiver must still create it although no data follows its
    // header.
    std::vector<std::string> Files = {MakeFile("c1.bin", BinaryContents(50000)),
                                      MakeFile("empty.bin", "")};
    Peer Receiver = StartListening({PeerKind::GKermit, PeerRole::Receive}, EndB(), Inbox);
    Peer Sender = Start({PeerKind::CKermit, PeerRole::Send, Files}, EndA(), Outbox);
    ExpectBothSucceed(Sender, Receiver);
    ExpectArrived(Files, Outbox, Inbox);
}

TEST_F(PeerHarness, GKermitGetsFromCKermitServerThenCKermitFinishesIt)
{
    std::vector<std::string> Files = {MakeFile("wanted.bin", BinaryContents(12000))};
    Peer Server = StartListening({PeerKind::CKermit, PeerRole::Server}, EndB(), Outbox);
    {
        // The block ends the client's Peer before the finisher is started on the same end A.
        // G-Kermit has no Finish job of its own, hence the second program.
        Peer Client = Start({PeerKind::GKermit, PeerRole::Get, Files}, EndA(), Inbox);
        PeerResult Got = WaitPeer(Client, DeadlineIn(RunSeconds));
        EXPECT_TRUE(Got.Succeeded()) << Got.Describe();
    }
    // Back at its command wait, having flushed its input.
    EXPECT_TRUE(WaitUntilReading(Server, Line.PathB(), DeadlineIn(RunSeconds)));
    // Finish needs no files; it is sent once the server reads again, since a packet that came
    // before the server's flush would be lost.
    Peer Finisher = Start({PeerKind::CKermit, PeerRole::Finish}, EndA(), Inbox);
    ExpectBothSucceed(Finisher, Server);
    ExpectArrived(Files, Outbox, Inbox);
}

// On a 7-bit line C-Kermit asks for 8th-bit prefixing with '&' and the
// receiver agrees with 'Y'; binary data still arrives intact.
TEST_F(PeerHarness, EvenParityAsksForEighthBitPrefixing)
{
    std::vector<std::string> Files = {MakeFile("eight.bin", BinaryContents(4096))};
    LineSettings Receiving = EndB(), Sending = EndA();
    // Both ends need the same parity. The packet log is set on Sending after the copies are made,
    // so the receiver gets none.
    Receiving.EvenParity = Sending.EvenParity = true;
    Sending.PacketLog = Scratch.Path() / "sender-packets.log";
    Peer Receiver = StartListening({PeerKind::CKermit, PeerRole::Receive}, Receiving, Inbox);
    Peer Sender = Start({PeerKind::CKermit, PeerRole::Send, Files}, Sending, Outbox);
    ExpectBothSucceed(Sender, Receiver);
    ExpectArrived(Files, Outbox, Inbox);

    auto Packets = ReadPacketLog(Sending.PacketLog);
    // These assertions guard the indexing below: the log must open with the Send-Init that went
    // out, followed by the acknowledgement that came in, before their fields mean anything.
    ASSERT_GE(Packets.size(), 2u);
    ASSERT_TRUE(Packets[0].Sent && Packets[0].Type == 'S') << "first logged packet is not our Send-Init";
    ASSERT_TRUE(!Packets[1].Sent && Packets[1].Type == 'Y');
    EXPECT_EQ(ParseSendInit(Packets[0].Data).BinQuote, '&') << DescribeSendInit(ParseSendInit(Packets[0].Data));
    EXPECT_EQ(ParseSendInit(Packets[1].Data).BinQuote, 'Y') << DescribeSendInit(ParseSendInit(Packets[1].Data));
}

// What the harness itself promises, with plain programs.
class PeerProcess : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so files such as child.pid cannot be left
    // over from another test.
    ScratchDir Scratch;
};

TEST_F(PeerProcess, RunsInItsDirectoryWithItsEnvironmentAndLogsItsOutput)
{
    // Each part of the command leaves its own trace in the log: one line per output stream, the
    // directory and the variable. Exit code 7 shows that the code is passed on and not reduced to
    // success or failure.
    Peer Shell = StartPeer(PeerCommand({"sh", "-c", "echo on-stdout; echo on-stderr >&2; pwd; echo $NUXKERM_X; exit 7"},
                                       {}, {"NUXKERM_X=given-to-the-peer"}),
                           Scratch.Path());
    PeerResult Result = WaitPeer(Shell, DeadlineIn(RunSeconds));
    EXPECT_EQ(Result.How, PeerResult::Ending::Exited);
    EXPECT_EQ(Result.ExitCode, 7);
    EXPECT_FALSE(Result.Succeeded());
    std::string Log = ReadFile(Result.LogPath);
    EXPECT_NE(Log.find("on-stdout"), std::string::npos) << Log;
    EXPECT_NE(Log.find("on-stderr"), std::string::npos) << Log;
    // The newline demands that the value start a line, as echo prints it; the text
    // NUXKERM_X=given-to-the-peer would not match.
    EXPECT_NE(Log.find("\ngiven-to-the-peer"), std::string::npos) << Log;
    // canonical resolves symbolic links, so a temporary directory reached through a link is
    // compared by its real path.
    EXPECT_NE(Log.find(std::filesystem::canonical(Scratch.Path()).string()), std::string::npos)
        << "not run in its work directory: " << Log;
}

// A peer that hangs is ended at its deadline, and so is everything it
// started in the background.
TEST_F(PeerProcess, DeadlineEndsTheWholeGroup)
{
    // $! is the pid of the sleep. The shell then waits for it, so without a deadline both would
    // last 30 seconds.
    Peer Shell = StartPeer(PeerCommand({"sh", "-c", "sleep 30 & echo $! > child.pid; wait"}), Scratch.Path());
    auto PidFile = Scratch.Path() / "child.pid";
    // The redirection creates the file before echo fills it, so existing is not enough: more than
    // 1 byte means at least a digit and the newline. For a missing file file_size returns the
    // largest value, which also exceeds 1, so Missing must be checked too.
    auto Written = [&] {
        std::error_code Missing;
        return std::filesystem::file_size(PidFile, Missing) > 1 && !Missing;
    };
    for (int I = 0; I < 400 && !Written(); ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(Written());
    // 0.2 seconds is far less than the sleep; the bound of 5 seconds below shows that the wait did
    // not sit out the 30.
    PeerResult Result = WaitPeer(Shell, DeadlineIn(0.2));
    EXPECT_EQ(Result.How, PeerResult::Ending::TimedOut);
    EXPECT_LT(Result.WallSeconds, 5.0);

    pid_t Child = std::stoi(ReadFile(PidFile));
    // The orphan is reaped by whoever adopted it; until then it may linger
    // as a zombie, which is dead all the same.
    auto Alive = [&] {
        // The stat file begins with pid, name and state, and the name "(sleep)" holds no space, so
        // three reads reach the state. Once the process is gone the file cannot be opened, the
        // reads fail and Alive is false.
        std::ifstream Stat("/proc/" + std::to_string(Child) + "/stat");
        std::string Pid, Comm, State;
        return Stat >> Pid >> Comm >> State && State != "Z";
    };
    for (int I = 0; I < 200 && Alive(); ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(Alive()) << "background child " << Child << " survived";
}

TEST_F(PeerProcess, StdioDeviceIsTheLineInRawMode)
{
    NullModem Line;
    // Raw mode: the CR arrives as CR (no translation) and nothing is echoed.
    Peer Shell = StartPeer(PeerCommand({"sh", "-c", "head -c 4 | od -An -c"}, Line.PathA()), Scratch.Path());
    // O_NOCTTY keeps the device from becoming the test's controlling terminal. This one descriptor
    // both feeds the peer and reads its answer.
    int Far = ::open(Line.PathB().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(Far, 0);
    // The test's own end is made raw before the write, so that any translation or echo seen below
    // cannot come from this side.
    termios Tio{};
    ::tcgetattr(Far, &Tio);
    ::cfmakeraw(&Tio);
    ::tcsetattr(Far, TCSANOW, &Tio);
    // Exactly the 4 bytes head asks for: it then ends, od prints them and the shell exits.
    ASSERT_EQ(::write(Far, "ab\r\n", 4), 4);
    PeerResult Result = WaitPeer(Shell, DeadlineIn(RunSeconds));
    EXPECT_TRUE(Result.Succeeded()) << Result.Describe();

    std::string Echo;
    char Buffer[256];
    pollfd P{Far, POLLIN, 0};
    // Standard output is the line as well, so od's text comes back here, perhaps in pieces. The
    // search is for a backslash and an n, od's spelling of the last byte; 2 seconds of silence
    // also end the loop.
    while (Echo.find("\\n") == std::string::npos && ::poll(&P, 1, 2000) > 0) {
        ssize_t N = ::read(Far, Buffer, sizeof Buffer);
        if (N <= 0)
            break;
        Echo.append(Buffer, static_cast<std::size_t>(N));
    }
    ::close(Far);
    // od -c pads each byte to four columns. Had the CR been turned into LF, \n would stand in
    // place of \r.
    EXPECT_NE(Echo.find("a   b  \\r  \\n"), std::string::npos) << "peer saw: " << Echo;
}

TEST_F(PeerProcess, WaitUntilReadingSeesAReaderOfTheDeviceOnly)
{
    NullModem Line;
    // Nothing is ever sent, so head stays blocked in its read of end A. The same peer must then
    // count as a reader of A and not of B.
    Peer Reader = StartPeer(PeerCommand({"head", "-c", "1"}, Line.PathA()), Scratch.Path());
    EXPECT_TRUE(WaitUntilReading(Reader, Line.PathA(), DeadlineIn(RunSeconds)));
    EXPECT_FALSE(WaitUntilReading(Reader, Line.PathB(), DeadlineIn(0.05))) << "reads the other end";

    // true exits without reading, so the answer must come from noticing its end: the limit of 5
    // seconds is well below the 20 of the deadline.
    Peer Quitter = StartPeer(PeerCommand({"true"}, Line.PathA()), Scratch.Path());
    auto Before = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitUntilReading(Quitter, Line.PathA(), DeadlineIn(RunSeconds)));
    EXPECT_LT(std::chrono::steady_clock::now() - Before, std::chrono::seconds(5)) << "waited on a peer that left";
}

TEST_F(PeerProcess, MissingProgramIsAnError)
{
    // The error comes from StartPeer itself, so a program that cannot be started is not taken for
    // one that ran and failed.
    EXPECT_THROW(StartPeer(PeerCommand({"no-such-program-nuxkerm"}), Scratch.Path()), std::system_error);
}

} // namespace
} // namespace nuxkerm::interop
