// End to end: the nuxkerm program, through libnuxkerm.so's exports, on end A
// of the virtual null-modem; C-Kermit or G-Kermit on end B. Every file must
// arrive byte for byte and every program end with its documented status.
// Real programs and real time: a few seconds each.
#include "kermit_command.h"
#include "peer.h"
#include "peers_test.h"
#include "scratch_dir.h"
#include "test_files.h"

#include "nullmodem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace nuxkerm::interop {
namespace {

using nuxkerm::testing::NullModem;

constexpr double RunSeconds = 30;

class EndToEnd : public PeersTest {
protected:
    // nuxkerm with COM1 on end A, on the offscreen platform. Its
    // application object lives until it ends, with what fontconfig keeps
    // for it; the leak checker of a sanitizer build is told so.
    PeerCommand Nuxkerm(std::vector<std::string> Args) const
    {
        std::vector<std::string> Argv{NUXKERM_PROGRAM};
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        Argv.insert(Argv.end(), {"--device", Line.PathA(), "--baud", "38400"});
        return PeerCommand(Argv, {},
                           {"QT_QPA_PLATFORM=offscreen", "LSAN_OPTIONS=suppressions=" NUXKERM_LSAN_SUPPRESSIONS});
    }

    // Files of each kind in Dir: text, binary with every byte value over
    // more than 64 packets, empty. C-Kermit sends names in upper case (its
    // file-name conversion); both receivers store such a name in lower
    // case, so every file arrives under the name it has here.
    std::vector<std::string> MakeFiles(const std::filesystem::path &Dir, const std::string &Prefix)
    {
        const std::vector<std::pair<std::string, std::string>> Files{
            {Prefix + "-words.txt", TextContents(40 * 1024)},
            {Prefix + "-every-byte.bin", BinaryContents(SequenceWrapBytes)},
            {Prefix + "-empty.dat", ""},
        };
        std::vector<std::string> Names;
        for (const auto &[Name, Contents] : Files) {
            WriteFile(Dir / Name, Contents);
            Names.push_back(Name);
        }
        return Names;
    }

    void ExpectArrived(const std::vector<std::string> &Names, const std::filesystem::path &From,
                       const std::filesystem::path &To)
    {
        for (const auto &Name : Names) {
            const auto Difference = FileDifference(From / Name, To / Name);
            EXPECT_FALSE(Difference) << Name << ": " << *Difference;
        }
    }

    // A receiving side, ready for the first packet when this returns.
    Peer Listening(const PeerCommand &Command, const std::string &Device, const std::filesystem::path &Dir)
    {
        Peer Started = StartPeer(Command, Dir);
        EXPECT_TRUE(WaitUntilReading(Started, Device, DeadlineIn(RunSeconds)))
            << "never listened on " << Device << "\n"
            << LogTail(Started.LogPath());
        return Started;
    }

    static void ExpectExit(Peer &P, int Code)
    {
        const PeerResult R = WaitPeer(P, DeadlineIn(RunSeconds));
        EXPECT_TRUE(R.How == PeerResult::Ending::Exited && R.ExitCode == Code) << R.Describe();
    }

    LineSettings EndB() const { return LineSettings(Line.PathB()); }

    NullModem Line;
};

// Several files to a C-Kermit server, which our FINISH ends.
TEST_F(EndToEnd, SendToCKermitServerEndsItWithFinish)
{
    const std::vector<std::string> Files = MakeFiles(Ours, "to-ckermit");
    Peer Server = Listening(KermitCommand({PeerKind::CKermit, PeerRole::Server}, EndB()), Line.PathB(), Theirs);
    std::vector<std::string> Args{"send"};
    Args.insert(Args.end(), Files.begin(), Files.end());
    Peer Sender = StartPeer(Nuxkerm(Args), Ours);
    ExpectExit(Sender, 0);
    ExpectExit(Server, 0);
    ExpectArrived(Files, Ours, Theirs);
}

// Under C-Kermit's window the file goes with most control characters bare;
// --prefixing all prefixes every one, as a peer without windows gets them.
// The file arrives either way.
TEST_F(EndToEnd, PrefixingAllPrefixesEveryControlCharacterUnderAWindow)
{
    const std::string Name = "every-byte.bin";
    const std::string Contents = BinaryContents(8 * 1024);
    WriteFile(Ours / Name, Contents);
    LineSettings End = EndB();
    End.AsItComes = true;
    for (const bool All : {false, true}) {
        SCOPED_TRACE(All ? "--prefixing all" : "by default");
        std::filesystem::remove(Theirs / Name);
        const uint64_t Before = Line.Stats().Bytes[0];
        Peer Receiver = Listening(KermitCommand({PeerKind::CKermit, PeerRole::Receive}, End), Line.PathB(), Theirs);
        std::vector<std::string> Args{"send", Name};
        if (All)
            Args.insert(Args.end(), {"--prefixing", "all"});
        Peer Sender = StartPeer(Nuxkerm(Args), Ours);
        ExpectExit(Sender, 0);
        ExpectExit(Receiver, 0);
        ExpectArrived({Name}, Ours, Theirs);
        const uint64_t OnTheLine = Line.Stats().Bytes[0] - Before;
        if (All)
            EXPECT_GT(OnTheLine, AllPrefixedSize(Contents));
        else
            EXPECT_LT(OnTheLine, AllPrefixedSize(Contents));
    }
}

// G-Kermit's receiver is no server: --no-finish. It ends at the Break that
// ends each file's transaction, so each file goes to a receiver of its own.
TEST_F(EndToEnd, SendToGKermitReceiveWithoutFinish)
{
    for (const std::string &File : MakeFiles(Ours, "to-gkermit")) {
        SCOPED_TRACE(File);
        Peer Receiver =
            Listening(KermitCommand({PeerKind::GKermit, PeerRole::Receive}, EndB()), Line.PathB(), Theirs);
        Peer Sender = StartPeer(Nuxkerm({"send", "--no-finish", File}), Ours);
        ExpectExit(Sender, 0);
        ExpectExit(Receiver, 0);
        ExpectArrived({File}, Ours, Theirs);
    }
}

// A plain receiver says so in its Send-Init and gets no FINISH: the send
// ends with the file delivered, exit 0, with no option to ask for that.
TEST_F(EndToEnd, SendToAPlainReceiverNeedsNoOption)
{
    const std::vector<std::string> Files = MakeFiles(Ours, "to-plain");
    for (const PeerKind Kind : {PeerKind::GKermit, PeerKind::CKermit}) {
        SCOPED_TRACE(Kind == PeerKind::GKermit ? "gkermit -r" : "kermit receive");
        Peer Receiver = Listening(KermitCommand({Kind, PeerRole::Receive}, EndB()), Line.PathB(), Theirs);
        const auto Start = std::chrono::steady_clock::now();
        Peer Sender = StartPeer(Nuxkerm({"send", Files.front()}), Ours);
        ExpectExit(Sender, 0);
        ExpectExit(Receiver, 0);
        ExpectArrived({Files.front()}, Ours, Theirs);
        EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(10)) << "waited for a FINISH";
    }
}

// nuxkerm receive takes one sender's transaction, every file of it, and
// exits 0 at its end.
TEST_F(EndToEnd, ReceiveTakesOneSendersTransactionAndEndsWithIt)
{
    for (const PeerKind Kind : {PeerKind::GKermit, PeerKind::CKermit}) {
        const std::string Prefix = Kind == PeerKind::GKermit ? "from-gkermit" : "from-ckermit";
        SCOPED_TRACE(Prefix);
        const std::vector<std::string> Files = MakeFiles(Theirs, Prefix);
        Peer Receiver = Listening(Nuxkerm({"receive"}), Line.PathA(), Ours);
        Peer Sender = StartPeer(KermitCommand({Kind, PeerRole::Send, Files}, EndB()), Theirs);
        ExpectExit(Sender, 0);
        ExpectExit(Receiver, 0);
        ExpectArrived(Files, Theirs, Ours);
    }
}

// nuxkerm get from a C-Kermit server: a pattern goes to the server as it
// is; a name it refuses ends with its 'E' told and exit 1.
TEST_F(EndToEnd, GetFromCKermitServerPassesPatternsAndReportsItsError)
{
    const std::vector<std::string> Files = MakeFiles(Theirs, "served");
    Peer Server = Listening(KermitCommand({PeerKind::CKermit, PeerRole::Server}, EndB()), Line.PathB(), Theirs);
    Peer Getter = StartPeer(Nuxkerm({"-g", "served-*.txt"}), Ours);
    ExpectExit(Getter, 0);
    ExpectArrived({Files[0]}, Theirs, Ours);
    EXPECT_FALSE(std::filesystem::exists(Ours / Files[1])) << "the pattern took more than it names";

    // The server goes back to wait for a command and flushes what came meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Peer Missing = StartPeer(Nuxkerm({"get", "no-such-file.txt"}), Ours);
    ExpectExit(Missing, 1);
    const std::string Said = LogTail(Missing.LogPath());
    EXPECT_NE(Said.find("GET no-such-file.txt: "), std::string::npos) << Said;

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Peer Finisher = StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Finish}, LineSettings(Line.PathA())), Ours);
    ExpectExit(Finisher, 0);
    ExpectExit(Server, 0);
}

// Our server: C-Kermit sends files, gets one back, and finishes the server.
TEST_F(EndToEnd, ServerReceivesFromCKermitServesItsGetAndStopsOnFinish)
{
    const std::vector<std::string> Incoming = MakeFiles(Theirs, "from-ckermit");
    WriteFile(Ours / "served.bin", BinaryContents(30000));
    Peer Server = Listening(Nuxkerm({"server"}), Line.PathA(), Ours);
    {
        Peer Sender = StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Send, Incoming}, EndB()), Theirs);
        ExpectExit(Sender, 0);
    }
    ExpectArrived(Incoming, Theirs, Ours);
    Peer Client = StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Get, {"served.bin"}, true}, EndB()), Theirs);
    ExpectExit(Client, 0);
    ExpectExit(Server, 0);
    ExpectArrived({"served.bin"}, Ours, Theirs);
}

// G-Kermit sends to our server; C-Kermit's FINISH ends it afterwards.
TEST_F(EndToEnd, ServerReceivesFromGKermitThenCKermitFinishes)
{
    const std::vector<std::string> Incoming = MakeFiles(Theirs, "from-gkermit");
    Peer Server = Listening(Nuxkerm({"server"}), Line.PathA(), Ours);
    {
        Peer Sender = StartPeer(KermitCommand({PeerKind::GKermit, PeerRole::Send, Incoming}, EndB()), Theirs);
        ExpectExit(Sender, 0);
    }
    ASSERT_TRUE(WaitUntilReading(Server, Line.PathA(), DeadlineIn(RunSeconds)));
    Peer Finisher = StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Finish}, EndB()), Theirs);
    ExpectExit(Finisher, 0);
    ExpectExit(Server, 0);
    ExpectArrived(Incoming, Theirs, Ours);
}

// A transfer that cannot be done is no success: a missing file among the
// others is reported and the rest still go, with status 1.
TEST_F(EndToEnd, SendWithAMissingFileExitsOneAndSendsTheRest)
{
    const std::vector<std::string> Files = MakeFiles(Ours, "partly");
    Peer Server = Listening(KermitCommand({PeerKind::CKermit, PeerRole::Server}, EndB()), Line.PathB(), Theirs);
    Peer Sender = StartPeer(Nuxkerm({"send", Files[0], "not-there.txt", Files[1]}), Ours);
    ExpectExit(Sender, 1);
    ExpectExit(Server, 0);
    ExpectArrived({Files[0], Files[1]}, Ours, Theirs);
    EXPECT_NE(LogTail(Sender.LogPath()).find("not-there.txt"), std::string::npos) << LogTail(Sender.LogPath());
}

// The line hangs up (the adapter unplugged) while the server waits, or while
// a file is being sent: the run ends by itself with status 1 and says why.
TEST_F(EndToEnd, HangUpEndsTheServerWithExitOne)
{
    Peer Server = Listening(Nuxkerm({"server"}), Line.PathA(), Ours);
    Line.HangUp();
    ExpectExit(Server, 1);
    EXPECT_NE(LogTail(Server.LogPath()).find("the line has hung up"), std::string::npos) << LogTail(Server.LogPath());
}

TEST_F(EndToEnd, HangUpMidFileEndsTheSendWithExitOne)
{
    nuxkerm::testing::LineOptions Held;
    Held.BaudRate = 9600;
    Line.SetOptions(Held);
    WriteFile(Ours / "long.bin", BinaryContents(100'000));
    Peer Receiver = Listening(KermitCommand({PeerKind::CKermit, PeerRole::Receive}, EndB()), Line.PathB(), Theirs);
    Peer Sender = StartPeer(Nuxkerm({"send", "long.bin"}), Ours);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Line.HangUp();
    ExpectExit(Sender, 1);
    EXPECT_NE(LogTail(Sender.LogPath()).find("the line has hung up"), std::string::npos) << LogTail(Sender.LogPath());
}

// C-Kermit and nuxkerm on one line: each keeps off it while the other holds
// it. C-Kermit knows the line's UUCP lock file, not flock.
TEST_F(EndToEnd, CKermitAndNuxkermKeepOffALineTheOtherHolds)
{
    if (::access("/var/lock", W_OK | X_OK) != 0)
        GTEST_SKIP() << "the lock folder is not writable here, so C-Kermit locks nothing";
    {
        Peer Server = Listening(KermitCommand({PeerKind::CKermit, PeerRole::Server}, LineSettings(Line.PathA())),
                                Line.PathA(), Theirs);
        Peer Refused = StartPeer(Nuxkerm({"server"}), Ours);
        ExpectExit(Refused, 1);
        EXPECT_NE(LogTail(Refused.LogPath()).find("held by another program (process " + std::to_string(Server.Pid())),
                  std::string::npos)
            << LogTail(Refused.LogPath());
    } // C-Kermit's server is ended with its group
    Peer Server = Listening(Nuxkerm({"server"}), Line.PathA(), Ours);
    Peer Refused = StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Commands, {"exit 0"}},
                                           LineSettings(Line.PathA())),
                             Theirs);
    ExpectExit(Refused, 0);
    EXPECT_NE(LogTail(Refused.LogPath()).find("Locked by process " + std::to_string(Server.Pid())),
              std::string::npos)
        << LogTail(Refused.LogPath());
}

} // namespace
} // namespace nuxkerm::interop
