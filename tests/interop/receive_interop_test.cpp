// Our engine as the server against the real Kermit programs: ServerMode in
// this process on end A of the virtual null-modem, storing what it receives
// in the current directory and serving files from it; C-Kermit or G-Kermit
// on end B as the client. Real time: a few seconds each.
#include "kermit_command.h"
#include "our_port.h"
#include "packet_log.h"
#include "peer.h"
#include "scratch_dir.h"
#include "test_files.h"

#include "nullmodem.h"
#include "scoped_env.h"

#include "app/pump.h"
#include "kermit/attributes.h"
#include "kermit/kermit.h"
#include "nuxkerm.h"
#include "serial/serivo.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace nuxkerm::interop {
namespace {

using nuxkerm::testing::NullModem;

// Far beyond what any run here needs; only a hung exchange reaches these.
constexpr double PeerSeconds = 60;
constexpr int ServeLimitMs = 60'000;

struct SentFile {
    const char *Name;
    std::string (*Contents)();
};

const SentFile Files[] = {
    {"empty.txt", [] { return std::string(); }},
    {"words.txt", [] { return TextContents(1 << 20); }},
    {"every-byte.bin", [] { return BinaryContents(1 << 20); }},
};

// Our server on end A, in a directory of its own, which is the current
// directory while the test runs; the client works in Outbox.
class OurServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Installed("kermit") || !Installed("gkermit"))
            GTEST_SKIP() << "C-Kermit or G-Kermit is not installed";
        Outbox = Scratch.Sub("outbox");
        Served = Scratch.Sub("served");
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Served);

        ASSERT_NO_FATAL_FAILURE(OpenOurPort(Com1, Port, K, Line.PathA()));
        K.ServerMode = true;
        K.OnClose = [this](TKermit *) { Closed = true; };
    }

    void TearDown() override
    {
        Port.Close();
        Com1.reset();
        if (!Previous.empty())
            std::filesystem::current_path(Previous);
        if (HasFailure()) {
            Scratch.Keep();
            std::cerr << "scratch directory kept: " << Scratch.Path() << "\n";
        }
    }

    std::vector<std::string> MakeFiles(const std::filesystem::path &Dir)
    {
        std::vector<std::string> Paths;
        for (const SentFile &F : Files) {
            WriteFile(Dir / F.Name, F.Contents());
            Paths.push_back((Dir / F.Name).string());
        }
        return Paths;
    }

    // Serves until Done says so or the server has ended. The watchdog's
    // Abort (a real-time timer, seen by every pump, a served send's
    // included) turns a hung exchange into a failure.
    template <class F>
    void Serve(F &&Done)
    {
        bool Fired = false;
        QTimer Watchdog;
        Watchdog.setSingleShot(true);
        QObject::connect(&Watchdog, &QTimer::timeout, [&] {
            Fired = true;
            K.Abort();
        });
        Watchdog.start(ServeLimitMs);
        while (!Closed && !Fired && !Done())
            app::ProcessMessages();
        EXPECT_FALSE(Fired) << "the session outlasted " << ServeLimitMs << " ms and was aborted";
    }

    void ServeUntilFinished()
    {
        Serve([] { return false; });
        EXPECT_TRUE(Closed) << "the server did not end on FINISH";
    }

    Peer StartClient(const KermitJob &Job) { return StartPeer(KermitCommand(Job, LineSettings(Line.PathB())), Outbox); }
    Peer StartClient(const KermitJob &Job, const LineSettings &Settings)
    {
        return StartPeer(KermitCommand(Job, Settings), Outbox);
    }

    // A C-Kermit FINISH, after a client that cannot send one itself.
    void FinishFromCKermit()
    {
        Peer Finisher = StartClient({PeerKind::CKermit, PeerRole::Finish});
        ServeUntilFinished();
        PeerResult Result = WaitPeer(Finisher, DeadlineIn(PeerSeconds));
        EXPECT_TRUE(Result.Succeeded()) << Result.Describe();
    }

    void ExpectSame(const std::filesystem::path &Expected, const std::filesystem::path &Actual)
    {
        const auto Difference = FileDifference(Expected, Actual);
        EXPECT_FALSE(Difference) << *Difference;
    }

    NullModem Line;
    std::optional<nuxkerm::testing::ScopedEnv> Com1;
    ScratchDir Scratch{"nuxkerm-receive-interop"};
    std::filesystem::path Outbox, Served, Previous;
    TSerivo Port;
    TKermit K;
    bool Closed = false;
};

// C-Kermit sends the names in their common form, upper case; the server
// stores them in lower case, which here is the name the user gave.
TEST_F(OurServer, CKermitSendsFilesThenFinishes)
{
    const auto Paths = MakeFiles(Outbox);
    Peer Client = StartClient({PeerKind::CKermit, PeerRole::Send, Paths, true});
    ServeUntilFinished();
    PeerResult Result = WaitPeer(Client, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Result.Succeeded()) << Result.Describe();
    for (const SentFile &F : Files)
        ExpectSame(Outbox / F.Name, Served / F.Name);
}

// C-Kermit as it comes asks for the CRC; the transfer then runs under it
// from the file header on.
TEST_F(OurServer, CKermitAskingForTheCrcSendsFiles)
{
    const auto Paths = MakeFiles(Outbox);
    LineSettings Client(Line.PathB());
    Client.BlockCheck = 3;
    Client.PacketLog = Scratch.Path() / "packets.log";
    Peer Sender = StartClient({PeerKind::CKermit, PeerRole::Send, Paths, true}, Client);
    ServeUntilFinished();
    PeerResult Result = WaitPeer(Sender, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Result.Succeeded()) << Result.Describe();
    for (const SentFile &F : Files)
        ExpectSame(Outbox / F.Name, Served / F.Name);
    int Agreed = 0;
    for (const LoggedPacket &P : ReadPacketLog(Client.PacketLog))
        if (!P.Sent && P.Type == 'Y' && P.Seq == 0 && ParseSendInit(P.Data).CheckType == '3')
            ++Agreed;
    EXPECT_GE(Agreed, 1) << "our ACK of each Send-Init agrees on the CRC";
}

// C-Kermit set to the 12-bit sum gets it: our answer names type 2, and the
// transfer runs under it.
TEST_F(OurServer, CKermitAskingForTheTwelveBitSumGetsIt)
{
    WriteFile(Outbox / "every-byte.bin", BinaryContents(SequenceWrapBytes));
    LineSettings Client(Line.PathB());
    Client.BlockCheck = 2;
    Client.PacketLog = Scratch.Path() / "packets.log";
    Peer Sender = StartClient({PeerKind::CKermit, PeerRole::Send, {(Outbox / "every-byte.bin").string()}, true}, Client);
    ServeUntilFinished();
    PeerResult Result = WaitPeer(Sender, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Result.Succeeded()) << Result.Describe();
    ExpectSame(Outbox / "every-byte.bin", Served / "every-byte.bin");
    char Agreed = 0;
    for (const LoggedPacket &P : ReadPacketLog(Client.PacketLog))
        if (!P.Sent && P.Type == 'Y' && P.Seq == 0 && Agreed == 0)
            Agreed = ParseSendInit(P.Data).CheckType;
    EXPECT_EQ(Agreed, '2') << "our ACK of the Send-Init names the 12-bit sum";
}

TEST_F(OurServer, CKermitGetsFilesThenFinishes)
{
    MakeFiles(Served);
    Peer Client = StartClient({PeerKind::CKermit, PeerRole::Get, {"words.txt", "every-byte.bin"}, true});
    ServeUntilFinished();
    PeerResult Result = WaitPeer(Client, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Result.Succeeded()) << Result.Describe();
    // C-Kermit stores a received name as it comes, as sent by us.
    ExpectSame(Served / "words.txt", Outbox / "words.txt");
    ExpectSame(Served / "every-byte.bin", Outbox / "every-byte.bin");
}

// C-Kermit's MGET of names, a pattern and a name with a space in it: every
// file arrives whole, in one transaction.
TEST_F(OurServer, CKermitMgetBringsEveryNameInOneTransaction)
{
    WriteFile(Served / "a.txt", TextContents(4000));
    WriteFile(Served / "b.bin", BinaryContents(3000));
    WriteFile(Served / "c.bin", BinaryContents(1000));
    WriteFile(Served / "my notes.txt", TextContents(500));
    LineSettings Client(Line.PathB());
    Client.PacketLog = Scratch.Path() / "client-packets.log";
    Peer Getter =
        StartClient({PeerKind::CKermit, PeerRole::Commands, {"mget a.txt *.bin {my notes.txt}", "finish"}}, Client);
    ServeUntilFinished();
    PeerResult Result = WaitPeer(Getter, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Result.Succeeded()) << Result.Describe();
    for (const char *Name : {"a.txt", "b.bin", "c.bin", "my notes.txt"})
        ExpectSame(Served / Name, Outbox / Name);
    int Inits = 0;
    for (const LoggedPacket &P : ReadPacketLog(Client.PacketLog))
        Inits += !P.Sent && P.Type == 'S';
    EXPECT_EQ(Inits, 1) << "one transaction";
}

// C-Kermit under the CRC sends a file right after each GET, in one session:
// it acknowledges the served Break and starts its own transfer in one go.
// Every SEND goes through; none has its file header refused for the check.
TEST_F(OurServer, CKermitSendsRightAfterEachGet)
{
    constexpr int Rounds = 12;
    WriteFile(Served / "down.bin", BinaryContents(3000));
    WriteFile(Outbox / "up.bin", BinaryContents(2000));
    LineSettings Client(Line.PathB());
    Client.BlockCheck = 3;
    std::vector<std::string> Commands;
    for (int I = 0; I < Rounds; ++I)
        Commands.insert(Commands.end(), {"get down.bin", "send up.bin"});
    Commands.push_back("finish");
    Peer Session = StartClient({PeerKind::CKermit, PeerRole::Commands, Commands}, Client);
    ServeUntilFinished();
    PeerResult Result = WaitPeer(Session, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Result.Succeeded()) << Result.Describe();
    ExpectSame(Served / "down.bin", Outbox / "down.bin");
    ExpectSame(Outbox / "up.bin", Served / "up.bin");
}

// A request the server refuses fails the client's GET, and the server goes
// on to serve the next.
TEST_F(OurServer, CKermitGetOfAFileOutsideIsRefused)
{
    WriteFile(Scratch.Path() / "secret.txt", "not for the peer");
    LineSettings Client = LineSettings(Line.PathB());
    Client.PacketLog = Scratch.Path() / "client-packets.log";
    Peer Getter = StartPeer(
        KermitCommand({PeerKind::CKermit, PeerRole::Get, {"../secret.txt", "words.txt"}, true}, Client), Outbox);
    WriteFile(Served / "words.txt", TextContents(5000));
    ServeUntilFinished();
    PeerResult Result = WaitPeer(Getter, DeadlineIn(PeerSeconds));
    EXPECT_FALSE(Result.Succeeded()) << "the refused GET must fail: " << Result.Describe();
    EXPECT_FALSE(std::filesystem::exists(Outbox / "secret.txt"));
    ExpectSame(Served / "words.txt", Outbox / "words.txt");

    // The answer to the first request is an 'E', before any 'S'.
    const auto Packets = ReadPacketLog(Client.PacketLog);
    std::string AfterRequest;
    bool Asked = false;
    for (const auto &P : Packets) {
        if (P.Sent && P.Type == 'R')
            Asked = true;
        else if (Asked && !P.Sent && AfterRequest.empty())
            AfterRequest = std::string(1, P.Type) + P.Data;
    }
    EXPECT_EQ(AfterRequest.substr(0, 1), "E") << AfterRequest;
    EXPECT_NE(AfterRequest.find("../secret.txt: "), std::string::npos) << AfterRequest;
}

// C-Kermit and G-Kermit as they come: text files go in text mode (CR LF
// on the line), and C-Kermit tells each file's type, date and length in
// attribute packets, G-Kermit sends names in capitals. Every file arrives as
// it left, under the name the user gave it; C-Kermit's with their date.
TEST_F(OurServer, KermitsAsTheyComeDeliverFilesAsTheyLeft)
{
    const auto Paths = MakeFiles(Outbox);
    const auto Past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const auto &P : Paths)
        std::filesystem::last_write_time(P, Past);
    struct Row {
        const char *Name;
        PeerKind Kind;
        bool Text;
    };
    for (const Row R : {Row{"ckermit", PeerKind::CKermit, false}, Row{"gkermit", PeerKind::GKermit, false},
                        Row{"gkermit_text", PeerKind::GKermit, true}}) {
        SCOPED_TRACE(R.Name);
        for (const SentFile &F : Files)
            std::filesystem::remove(Served / F.Name);
        LineSettings Client(Line.PathB());
        Client.AsItComes = true;
        Client.GKermitText = R.Text;
        Peer Sender = StartClient({R.Kind, PeerRole::Send, Paths}, Client);
        Serve([&] { return HasEnded(Sender); });
        PeerResult Result = WaitPeer(Sender, DeadlineIn(PeerSeconds));
        EXPECT_TRUE(Result.Succeeded()) << Result.Describe();
        for (const SentFile &F : Files) {
            ExpectSame(Outbox / F.Name, Served / F.Name);
            if (R.Kind == PeerKind::CKermit && std::filesystem::exists(Served / F.Name)) {
                EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(Served / F.Name)),
                          std::chrono::floor<std::chrono::seconds>(Past))
                    << F.Name;
            }
        }
    }
    FinishFromCKermit();
}

// C-Kermit as it comes takes this side for a like system (its Send-Init and
// attributes say UNIX) and sends names as they are and files in binary:
// capitals, spaces and dots are kept, and names that differ in case only
// are two files.
TEST_F(OurServer, CKermitAsItComesSendsNamesAsTheyAreAndFilesInBinary)
{
    const std::vector<std::string> Names = {"MixedCase.Txt", "with space.txt", "a.b.c.txt", "Foo.txt", "foo.txt"};
    std::vector<std::string> Paths;
    for (const std::string &Name : Names) {
        WriteFile(Outbox / Name, Name + " line\nsecond line\n");
        Paths.push_back((Outbox / Name).string());
    }
    LineSettings Client(Line.PathB());
    Client.AsItComes = true;
    Client.PacketLog = Scratch.Path() / "ckermit.packets";
    Peer Sender = StartClient({PeerKind::CKermit, PeerRole::Send, Paths}, Client);
    Serve([&] { return HasEnded(Sender); });
    PeerResult Result = WaitPeer(Sender, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Result.Succeeded()) << Result.Describe();
    for (const std::string &Name : Names)
        ExpectSame(Outbox / Name, Served / Name);
    int Attributes = 0;
    for (const LoggedPacket &P : ReadPacketLog(Client.PacketLog)) {
        if (!P.Sent || P.Type != 'A')
            continue;
        ++Attributes;
        EXPECT_EQ(ParseAttributes(P.Data).Text, false) << "sent in text mode: " << P.Data;
    }
    EXPECT_EQ(Attributes, static_cast<int>(Names.size())) << LogTail(Client.PacketLog);
    FinishFromCKermit();
}

// C-Kermit's REMOTE commands and GET with a pattern, each in a C-Kermit of
// its own: its exit status says whether it took the answer for a success.
// Then BYE ends the server, as FINISH does.
TEST_F(OurServer, CKermitRemoteCommandsGetTruthfulAnswers)
{
    WriteFile(Served / "a.txt", "first\n");
    WriteFile(Served / "b.txt", "second\n");
    WriteFile(Served / "c.bin", std::string(300, '\x01'));
    struct Row {
        const char *Command;
        bool Succeeds;
        const char *Shown; // in C-Kermit's output, when not empty
    };
    const Row Rows[] = {
        {"remote directory", true, "3 files, 313 bytes"},
        {"remote directory *.bin", true, "c.bin"},
        {"remote cd sub", false, ""},
        {"remote delete a.txt", false, ""},
        {"remote pwd", false, ""},
        {"remote space", false, ""},
        {"remote host ls", false, ""},
        {"remote kermit show", false, ""},
        {"reget a.txt", false, ""},
        {"get *.txt", true, ""},
        {"get *.none", false, ""},
    };
    // Each file the pattern brings is told done on its own.
    std::vector<std::string> Told;
    K.OnOutcome = [&](TKermit *, const TFileOutcome &O) { Told.push_back(O.LineName + " " + ResultName(O.Result)); };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Command);
        const auto Started = std::chrono::steady_clock::now();
        Peer Client = StartClient({PeerKind::CKermit, PeerRole::Commands, {R.Command, "exit"}});
        Serve([&] { return HasEnded(Client); });
        PeerResult Result = WaitPeer(Client, DeadlineIn(PeerSeconds));
        EXPECT_EQ(Result.Succeeded(), R.Succeeds) << Result.Describe();
        EXPECT_LT(std::chrono::steady_clock::now() - Started, std::chrono::seconds(5)) << "answered at once";
        if (*R.Shown) {
            EXPECT_NE(LogTail(Result.LogPath).find(R.Shown), std::string::npos) << LogTail(Result.LogPath);
        }
    }
    ExpectSame(Served / "a.txt", Outbox / "a.txt");
    ExpectSame(Served / "b.txt", Outbox / "b.txt");
    EXPECT_FALSE(std::filesystem::exists(Outbox / "c.bin"));
    EXPECT_TRUE(std::filesystem::exists(Served / "a.txt")) << "nothing deleted";

    EXPECT_EQ(Told, (std::vector<std::string>{"a.txt done", "b.txt done"}));

    Peer Bye = StartClient({PeerKind::CKermit, PeerRole::Commands, {"bye"}});
    ServeUntilFinished();
    PeerResult Result = WaitPeer(Bye, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Result.Succeeded()) << Result.Describe();
    EXPECT_TRUE(K.PeerEnded) << "BYE is the client's normal end, as FINISH is";
}

// At 1200 bps a long packet takes 8.3 s to go out, longer than the whole
// reply timeout: a file C-Kermit sends arrives, and one it gets is served
// with each packet sent once.
TEST_F(OurServer, SlowLineReceivesAndServesAGet)
{
    constexpr uint16_t Bps = 1200;
    nuxkerm::testing::LineOptions Slow;
    Slow.BaudRate = Bps;
    Line.SetOptions(Slow);
    Port.SetBaudRate(Bps);
    LineSettings Client(Line.PathB());
    Client.Speed = Bps;
    Client.PacketLog = Scratch.Path() / "client-packets.log";
    WriteFile(Outbox / "up.bin", BinaryContents(1500));
    WriteFile(Served / "down.bin", BinaryContents(2000));

    Peer Sender = StartClient({PeerKind::CKermit, PeerRole::Send, {(Outbox / "up.bin").string()}}, Client);
    Serve([&] { return HasEnded(Sender); });
    PeerResult Sent = WaitPeer(Sender, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Sent.Succeeded()) << Sent.Describe();
    ExpectSame(Outbox / "up.bin", Served / "up.bin");

    Client.PacketLog = Scratch.Path() / "getter-packets.log";
    Peer Getter = StartClient({PeerKind::CKermit, PeerRole::Get, {"down.bin"}, true}, Client);
    ServeUntilFinished();
    PeerResult Got = WaitPeer(Getter, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Got.Succeeded()) << Got.Describe();
    ExpectSame(Served / "down.bin", Outbox / "down.bin");
    std::string Received;
    for (const LoggedPacket &P : ReadPacketLog(Client.PacketLog))
        if (!P.Sent)
            Received += P.Type;
    EXPECT_EQ(Received, "YSFDDDZBYY") << "each packet of the served file once";
}

// A line that carries only 7 bits: C-Kermit with even parity names '&' as
// its 8th-bit prefix, our server on 7 data bits agrees, and binary data
// arrives whole. (A sender that only says 'Y' is not asked to prefix: the
// prefix is the sender's to name.)
TEST_F(OurServer, SevenBitLineTakesThePrefixTheSenderNames)
{
    nuxkerm::testing::LineOptions Seven;
    Seven.SevenBits = true;
    Line.SetOptions(Seven);
    Port.SetDataBits(7);
    Port.SetParity(EVENPARITY);
    WriteFile(Outbox / "every-byte.bin", BinaryContents(20000));
    LineSettings Sending(Line.PathB());
    Sending.EvenParity = true;
    Peer Client =
        StartClient({PeerKind::CKermit, PeerRole::Send, {(Outbox / "every-byte.bin").string()}, true}, Sending);
    ServeUntilFinished();
    PeerResult Result = WaitPeer(Client, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Result.Succeeded()) << Result.Describe();
    EXPECT_EQ(K.BinQuote, '&');
    ExpectSame(Outbox / "every-byte.bin", Served / "every-byte.bin");
}

TEST_F(OurServer, GKermitSendsFiles)
{
    const auto Paths = MakeFiles(Outbox);
    Peer Client = StartClient({PeerKind::GKermit, PeerRole::Send, Paths});
    Serve([&] { return HasEnded(Client); });
    PeerResult Result = WaitPeer(Client, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Result.Succeeded()) << Result.Describe();
    EXPECT_FALSE(Closed) << "a Break leaves the server running";
    FinishFromCKermit();
    for (const SentFile &F : Files)
        ExpectSame(Outbox / F.Name, Served / F.Name);
}

// A pattern brings every file it matches, in one transaction.
TEST_F(OurServer, GKermitGetsWithAPattern)
{
    MakeFiles(Served);
    WriteFile(Served / "more.txt", TextContents(3000));
    Peer Client = StartClient({PeerKind::GKermit, PeerRole::Get, {"*.txt"}});
    Serve([&] { return HasEnded(Client); });
    PeerResult Result = WaitPeer(Client, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Result.Succeeded()) << Result.Describe();
    FinishFromCKermit();
    for (const char *Name : {"empty.txt", "more.txt", "words.txt"})
        ExpectSame(Served / Name, Outbox / Name);
    EXPECT_FALSE(std::filesystem::exists(Outbox / "every-byte.bin"));
}

TEST_F(OurServer, GKermitGetsAFile)
{
    MakeFiles(Served);
    Peer Client = StartClient({PeerKind::GKermit, PeerRole::Get, {"every-byte.bin"}});
    Serve([&] { return HasEnded(Client); });
    PeerResult Result = WaitPeer(Client, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Result.Succeeded()) << Result.Describe();
    FinishFromCKermit();
    ExpectSame(Served / "every-byte.bin", Outbox / "every-byte.bin");
}

} // namespace
} // namespace nuxkerm::interop
