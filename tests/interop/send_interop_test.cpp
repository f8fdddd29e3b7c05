// Our sender against the real Kermit programs: SendFile and Finish in this
// process on end A of the virtual null-modem, C-Kermit or G-Kermit on end B,
// and nuxkerm-engine-tool, the same engine as a program, the way the
// benchmark runs it. Real time: each case takes a second or a few, most of
// it the 1000 ms pause that ends every SendFile.
#include "kermit_command.h"
#include "our_port.h"
#include "packet_log.h"
#include "peer.h"
#include "scratch_dir.h"
#include "test_files.h"

#include "nullmodem.h"
#include "scoped_env.h"

#include "kermit/kermit.h"
#include "nuxkerm.h"
#include "serial/serivo.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace nuxkerm::interop {
namespace {

using nuxkerm::testing::NullModem;

// Far beyond what any run here needs; only a hung program reaches these.
constexpr double PeerSeconds = 30;
constexpr int SendLimitMs = 30'000;

struct FileCase {
    const char *Name;
    const char *FileName;
    std::string (*Contents)();
};

const FileCase FileCases[] = {
    {"empty", "empty.txt", [] { return std::string(); }},
    {"text_1mb", "words.txt", [] { return TextContents(1 << 20); }},
    {"binary_1mb", "every-byte.bin", [] { return BinaryContents(1 << 20); }},
    {"wraps_past_64_packets", "wraps.bin", [] { return BinaryContents(SequenceWrapBytes); }},
    // The name goes out prefix-encoded like data: a bare '#' would read as
    // a control prefix at the other end.
    {"prefix_chars_in_name", "odd#name&more.bin", [] { return BinaryContents(3000); }},
};

void PrintTo(const FileCase &Case, std::ostream *Out) { *Out << Case.Name; }

const FileCase &NamedCase(std::string_view Name)
{
    for (const auto &C : FileCases)
        if (Name == C.Name)
            return C;
    throw std::invalid_argument("no file case " + std::string(Name));
}

struct PeerCase {
    const char *Name;
    PeerKind Kind;
};

const PeerCase Receivers[] = {{"CKermit", PeerKind::CKermit}, {"GKermit", PeerKind::GKermit}};

void PrintTo(const PeerCase &Case, std::ostream *Out) { *Out << Case.Name; }

// The data packets a C-Kermit receiver logged, in order: each must follow
// the one before by one sequence number (mod 64), or something was sent
// twice or skipped.
std::vector<int> ReceivedDataSeqs(const std::filesystem::path &Log)
{
    std::vector<int> Seqs;
    for (const auto &P : ReadPacketLog(Log))
        if (!P.Sent && P.Type == 'D')
            Seqs.push_back(P.Seq);
    return Seqs;
}

::testing::AssertionResult EachFollowsTheLast(const std::vector<int> &Seqs)
{
    for (std::size_t I = 1; I < Seqs.size(); ++I)
        if (Seqs[I] != (Seqs[I - 1] + 1) % 64)
            return ::testing::AssertionFailure()
                   << "data packet " << I << " has seq " << Seqs[I] << " after " << Seqs[I - 1];
    return ::testing::AssertionSuccess();
}

// End A of a fresh line, with our engine on it; peers go on end B.
class OurSender : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Installed("kermit") || !Installed("gkermit"))
            GTEST_SKIP() << "C-Kermit or G-Kermit is not installed";
        Outbox = Scratch.Sub("outbox");
        Inbox = Scratch.Sub("inbox");
        K.OnProgress = [this](TKermit *, int32_t Count) { Progress.push_back(Count); };
    }

    void TearDown() override
    {
        Port.Close();
        Com1.reset();
        if (HasFailure()) {
            Scratch.Keep();
            std::cerr << "scratch directory kept: " << Scratch.Path() << "\n";
        }
    }

    // Opens COM1 on end A as the library would, and binds the engine to it.
    void OpenLine(uint8_t DataBits = 8, uint8_t Parity = NOPARITY, uint16_t BaudRate = 38400)
    {
        OpenOurPort(Com1, Port, K, Line.PathA(), BaudRate, DataBits, Parity);
    }

    std::filesystem::path MakeFile(const FileCase &Case)
    {
        const auto Path = Outbox / Case.FileName;
        WriteFile(Path, Case.Contents());
        return Path;
    }

    // A receiver or server, ready for the first packet when this returns.
    Peer StartListening(const KermitJob &Job, const LineSettings &End, const std::filesystem::path &Dir)
    {
        Peer Started = StartPeer(KermitCommand(Job, End), Dir);
        EXPECT_TRUE(WaitUntilReading(Started, End.Device, DeadlineIn(PeerSeconds)))
            << "peer never listened on " << End.Device << "\n" << LogTail(Started.LogPath());
        return Started;
    }

    LineSettings EndB() const { return LineSettings(Line.PathB()); }

    // Runs Step, aborting the transfer should it outlast the limit: a hung
    // exchange then fails the test instead of hanging it.
    template <class F>
    void WithinLimit(F &&Step, int LimitMs = SendLimitMs)
    {
        QTimer Guard;
        Guard.setSingleShot(true);
        QObject::connect(&Guard, &QTimer::timeout, [this] {
            GuardFired = true;
            K.Abort();
        });
        Guard.start(LimitMs);
        Step();
        EXPECT_FALSE(GuardFired) << "the transfer outlasted " << LimitMs << " ms and was aborted";
    }

    bool Send(const std::filesystem::path &Path, int LimitMs = SendLimitMs)
    {
        Progress.clear();
        bool Sent = false;
        WithinLimit([&] { Sent = K.SendFile(Path.string()); }, LimitMs);
        return Sent;
    }

    // Arrived in Dir under its own name, or under ReceivedName when the
    // sender changes names on the way.
    void ExpectArrived(const std::filesystem::path &Sent, const std::filesystem::path &Dir,
                       const std::string &ReceivedName = {})
    {
        const auto Received = Dir / (ReceivedName.empty() ? Sent.filename().string() : ReceivedName);
        auto Difference = FileDifference(Sent, Received);
        EXPECT_FALSE(Difference) << *Difference;
    }

    // The last progress report counts the whole file; an empty file has none.
    void ExpectProgressTo(std::uintmax_t Size)
    {
        if (Size == 0) {
            EXPECT_TRUE(Progress.empty());
            return;
        }
        ASSERT_FALSE(Progress.empty());
        EXPECT_EQ(static_cast<std::uintmax_t>(Progress.back()), Size);
    }

    NullModem Line;
    std::optional<nuxkerm::testing::ScopedEnv> Com1;
    ScratchDir Scratch{"nuxkerm-send-interop"};
    std::filesystem::path Outbox, Inbox;
    TSerivo Port;
    TKermit K;
    std::vector<int32_t> Progress;
    bool GuardFired = false;
};

// --- SendFile to a receiver, one transaction each -------------------------

class SendToReceiver : public OurSender, public ::testing::WithParamInterface<std::tuple<PeerCase, FileCase>> {};

TEST_P(SendToReceiver, FileArrivesByteForByte)
{
    const PeerKind Kind = std::get<0>(GetParam()).Kind;
    const FileCase &Case = std::get<1>(GetParam());
    OpenLine();
    const auto File = MakeFile(Case);
    LineSettings Receiving = EndB();
    if (Kind == PeerKind::CKermit)
        Receiving.PacketLog = Scratch.Path() / "receiver-packets.log";
    Peer Receiver = StartListening({Kind, PeerRole::Receive}, Receiving, Inbox);

    EXPECT_TRUE(Send(File));
    PeerResult Received = WaitPeer(Receiver, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Received.Succeeded()) << Received.Describe();
    ExpectArrived(File, Inbox);
    ExpectProgressTo(std::filesystem::file_size(File));

    if (Kind == PeerKind::CKermit) {
        // On a clean line every data packet goes out once, in order.
        const auto Seqs = ReceivedDataSeqs(Receiving.PacketLog);
        EXPECT_EQ(Seqs.empty(), std::filesystem::file_size(File) == 0);
        EXPECT_TRUE(EachFollowsTheLast(Seqs));
        if (std::string(Case.Name) == "wraps_past_64_packets") {
            EXPECT_GT(Seqs.size(), 64u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, SendToReceiver,
                         ::testing::Combine(::testing::ValuesIn(Receivers), ::testing::ValuesIn(FileCases)),
                         [](const auto &Info) {
                             return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param).Name;
                         });

// --- a series to a server, then Finish ------------------------------------

// What KERMSENDFILE and KERMSENDDONE do: one SendFile per file on the one
// engine, then Finish, which the server must obey by exiting, successfully.
TEST_F(OurSender, SeriesToCKermitServerThenFinishEndsIt)
{
    OpenLine();
    std::vector<std::filesystem::path> Files;
    for (const auto &Case : FileCases)
        Files.push_back(MakeFile(Case));
    Peer Server = StartListening({PeerKind::CKermit, PeerRole::Server}, EndB(), Inbox);

    for (const auto &File : Files)
        EXPECT_TRUE(Send(File)) << File;
    WithinLimit([&] { K.Finish(); });
    EXPECT_EQ(K.State, TKermitState::ksAck);

    // It acknowledges the FINISH and leaves within a second or two.
    PeerResult Served = WaitPeer(Server, DeadlineIn(10));
    EXPECT_TRUE(Served.Succeeded()) << Served.Describe();
    for (const auto &File : Files)
        ExpectArrived(File, Inbox);
}

// C-Kermit as it comes takes our attribute packets: each file is stored as
// it left, binary, with its date.
TEST_F(OurSender, ToCKermitAsItComesFilesKeepTheirBytesAndDate)
{
    OpenLine();
    LineSettings Receiving = EndB();
    Receiving.AsItComes = true;
    Receiving.PacketLog = Scratch.Path() / "receiver-packets.log";
    Peer Server = StartListening({PeerKind::CKermit, PeerRole::Server}, Receiving, Inbox);
    const auto Past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    std::vector<std::filesystem::path> Files;
    for (const auto &Case : FileCases) {
        Files.push_back(MakeFile(Case));
        std::filesystem::last_write_time(Files.back(), Past);
        EXPECT_TRUE(Send(Files.back())) << Files.back();
    }
    WithinLimit([&] { K.Finish(); });
    PeerResult Served = WaitPeer(Server, DeadlineIn(10));
    EXPECT_TRUE(Served.Succeeded()) << Served.Describe();
    for (const auto &File : Files) {
        ExpectArrived(File, Inbox);
        const auto Stored = Inbox / File.filename();
        if (std::filesystem::exists(Stored)) {
            EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(Stored)),
                      std::chrono::floor<std::chrono::seconds>(Past))
                << File;
        }
    }
    int Attributes = 0;
    for (const auto &P : ReadPacketLog(Receiving.PacketLog))
        Attributes += !P.Sent && P.Type == 'A';
    EXPECT_EQ(Attributes, static_cast<int>(Files.size()));
}

// --- a 7-bit line ---------------------------------------------------------

// With even parity C-Kermit uses only 7 bits and prefixes the 8th bit with
// '&'. Our side runs the line at 7 data bits with even parity, so the driver
// takes the parity bit off what arrives, and asks for the prefix itself; the
// engine must prefix every byte with the 8th bit set and the file must still
// arrive intact.
TEST_F(OurSender, EvenParitySevenBitLineCarriesBinaryWithEighthBitPrefix)
{
    OpenLine(7, EVENPARITY);
    const auto File = MakeFile(NamedCase("wraps_past_64_packets"));
    LineSettings Receiving = EndB();
    Receiving.EvenParity = true;
    Receiving.PacketLog = Scratch.Path() / "receiver-packets.log";
    Peer Receiver = StartListening({PeerKind::CKermit, PeerRole::Receive}, Receiving, Inbox);

    EXPECT_TRUE(Send(File));
    EXPECT_EQ(K.BinQuote, '&');
    PeerResult Received = WaitPeer(Receiver, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Received.Succeeded()) << Received.Describe();
    ExpectArrived(File, Inbox);

    const auto Packets = ReadPacketLog(Receiving.PacketLog);
    ASSERT_GE(Packets.size(), 2u);
    ASSERT_TRUE(!Packets[0].Sent && Packets[0].Type == 'S');
    ASSERT_TRUE(Packets[1].Sent && Packets[1].Type == 'Y');
    EXPECT_EQ(ParseSendInit(Packets[0].Data).BinQuote, '&') << DescribeSendInit(ParseSendInit(Packets[0].Data));
    const char Theirs = ParseSendInit(Packets[1].Data).BinQuote;
    EXPECT_TRUE(Theirs == 'Y' || Theirs == '&') << DescribeSendInit(ParseSendInit(Packets[1].Data));
    const auto Seqs = ReceivedDataSeqs(Receiving.PacketLog);
    EXPECT_GT(Seqs.size(), 64u);
    EXPECT_TRUE(EachFollowsTheLast(Seqs));
}

// --- a slow line ------------------------------------------------------------

// Every packet a C-Kermit receiver logged came once: none follows a copy of
// itself.
::testing::AssertionResult NoPacketTwice(const std::filesystem::path &Log)
{
    std::string Types;
    int Last = -1;
    for (const auto &P : ReadPacketLog(Log)) {
        if (P.Sent)
            continue;
        if (P.Seq == Last)
            return ::testing::AssertionFailure() << "packet " << P.Type << P.Seq << " came twice, after " << Types;
        Last = P.Seq;
        Types += P.Type;
    }
    return ::testing::AssertionSuccess() << Types;
}

// A line held to Bps on both ends. At 1200 bps a long packet takes 8.3 s to
// go out, longer than the whole reply timeout, and at 300 bps an ordinary
// one of 200 bytes takes 7 s: the timeout counts from when the packet has
// left, so each goes out once, and the transfer takes about the time the
// line needs for its bytes.
class SlowLine : public OurSender, public ::testing::WithParamInterface<std::tuple<uint16_t, std::size_t>> {};

TEST_P(SlowLine, EachPacketGoesOutOnce)
{
    const auto [Bps, Size] = GetParam();
    nuxkerm::testing::LineOptions Slow;
    Slow.BaudRate = Bps;
    Line.SetOptions(Slow);
    OpenLine(8, NOPARITY, Bps);
    const auto File = Outbox / "slow.bin";
    WriteFile(File, BinaryContents(Size));
    LineSettings Receiving = EndB();
    Receiving.Speed = Bps;
    Receiving.PacketLog = Scratch.Path() / "receiver-packets.log";
    Peer Receiver = StartListening({PeerKind::CKermit, PeerRole::Receive}, Receiving, Inbox);

    const auto Start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Send(File, 60'000));
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    PeerResult Received = WaitPeer(Receiver, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Received.Succeeded()) << Received.Describe();
    ExpectArrived(File, Inbox);
    EXPECT_TRUE(NoPacketTwice(Receiving.PacketLog));
    // The bytes both ways at 10 bits each, the closing pause, and a little
    // for each turn of the line.
    const auto Stats = Line.Stats();
    const double LineSeconds = static_cast<double>(Stats.Bytes[0] + Stats.Bytes[1]) * 10 / Bps;
    EXPECT_LT(Seconds, LineSeconds + 1 + 2) << "the line needed " << LineSeconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Speeds, SlowLine,
                         ::testing::Values(std::make_tuple(uint16_t{1200}, std::size_t{2000}),
                                           std::make_tuple(uint16_t{300}, std::size_t{200})),
                         [](const auto &Info) { return "bps_" + std::to_string(std::get<0>(Info.param)); });

// A line that carries only 7 bits, with a peer that asks for no prefixing
// (it says 'Y', as G-Kermit and C-Kermit without parity do): our side, set to
// 7 data bits, asks for 8th-bit prefixing with '&' itself, and binary data
// arrives whole.
class SevenBitLine : public OurSender, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(SevenBitLine, OurSideAsksForTheEighthBitPrefix)
{
    nuxkerm::testing::LineOptions Seven;
    Seven.SevenBits = true;
    Line.SetOptions(Seven);
    OpenLine(7, NOPARITY);
    const auto File = MakeFile(NamedCase("wraps_past_64_packets"));
    Peer Receiver = StartListening({GetParam().Kind, PeerRole::Receive}, EndB(), Inbox);

    EXPECT_TRUE(Send(File));
    EXPECT_EQ(K.BinQuote, '&');
    PeerResult Received = WaitPeer(Receiver, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Received.Succeeded()) << Received.Describe();
    ExpectArrived(File, Inbox);
}

INSTANTIATE_TEST_SUITE_P(Peers, SevenBitLine, ::testing::ValuesIn(Receivers),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// --- the packet length the receiver asks for ------------------------------

// Whatever length the receiver announces, the data fields follow it: only
// ordinary packets for one that offers no long ones, and no more than our
// send buffer holds for one that offers more.
TEST_F(OurSender, DataFieldsFollowTheReceiversPacketLength)
{
    struct Row {
        const char *Name;
        PeerKind Kind;
        int PacketLength;
        uint16_t LeastData, MostData; // what a data field may hold with that receiver
    };
    const Row Rows[] = {
        // Both receivers take the CRC we ask for, whose two extra characters
        // come off the field. MAXL 94, no long packets: 94 - 3 - 2.
        {"gkermit_no_long_packets", PeerKind::GKermit, 94, 89, 89},
        // Long packets of at most 94: 94 - 6 - 2, carried in ordinary packets.
        {"ckermit_short_long_packets", PeerKind::CKermit, 94, 86, 86},
        // MAXLX 1999: more than the send buffer, which bounds the field.
        {"ckermit_beyond_our_buffer", PeerKind::CKermit, 2000, 989, static_cast<uint16_t>(kSendBufSize)},
    };
    OpenLine();
    const auto File = MakeFile(NamedCase("wraps_past_64_packets"));
    for (const Row &R : Rows) {
        LineSettings Receiving = EndB();
        Receiving.PacketLength = R.PacketLength;
        const auto Dir = Scratch.Sub(R.Name);
        Peer Receiver = StartListening({R.Kind, PeerRole::Receive}, Receiving, Dir);
        EXPECT_TRUE(Send(File)) << R.Name;
        EXPECT_GE(K.MaxData, R.LeastData) << R.Name;
        EXPECT_LE(K.MaxData, R.MostData) << R.Name;
        PeerResult Received = WaitPeer(Receiver, DeadlineIn(PeerSeconds));
        EXPECT_TRUE(Received.Succeeded()) << R.Name << ": " << Received.Describe();
        ExpectArrived(File, Dir);
    }
}

// --- a noisy line ----------------------------------------------------------

// Bits flipped on the way: the receiver refuses the damaged packets and our
// sender resends them until each one arrives whole.
TEST_F(OurSender, FlippedBitsAreRepairedByResending)
{
    nuxkerm::testing::LineOptions Noise;
    Noise.BitErrorRate = 4e-6; // a few flips in this file's million bits
    Line.SetOptions(Noise);
    OpenLine();
    const auto File = MakeFile(NamedCase("wraps_past_64_packets"));
    LineSettings Receiving = EndB();
    Receiving.PacketLog = Scratch.Path() / "receiver-packets.log";
    Peer Receiver = StartListening({PeerKind::CKermit, PeerRole::Receive}, Receiving, Inbox);

    EXPECT_TRUE(Send(File));
    PeerResult Received = WaitPeer(Receiver, DeadlineIn(PeerSeconds));
    EXPECT_TRUE(Received.Succeeded()) << Received.Describe();
    ExpectArrived(File, Inbox);

    ASSERT_GT(Line.Stats().FlippedBits[0], 0u) << "the line did no damage; the case proves nothing";
    const auto Packets = ReadPacketLog(Receiving.PacketLog);
    EXPECT_TRUE(std::any_of(Packets.begin(), Packets.end(), [](const LoggedPacket &P) { return P.Sent && P.Type == 'N'; }))
        << "no packet was refused";
}

// --- nuxkerm-engine-tool, as the benchmark runs it ------------------------

class EngineTool : public OurSender {
protected:
    PeerCommand Tool(std::vector<std::string> Args) const
    {
        Args.insert(Args.begin(), {ENGINE_TOOL, "--device", Line.PathA(), "--timeout", "30"});
        return PeerCommand(Args);
    }
};

TEST_F(EngineTool, SendFinishDeliversFilesAndEndsTheServer)
{
    const auto Text = MakeFile(NamedCase("text_1mb"));
    const auto Binary = MakeFile(NamedCase("wraps_past_64_packets"));
    Peer Server = StartListening({PeerKind::CKermit, PeerRole::Server}, EndB(), Inbox);
    Peer Sender = StartPeer(Tool({"send", "--finish", Text.string(), Binary.string()}), Outbox);

    PeerResult Sent = WaitPeer(Sender, DeadlineIn(PeerSeconds));
    PeerResult Served = WaitPeer(Server, DeadlineIn(10));
    EXPECT_TRUE(Sent.Succeeded()) << Sent.Describe();
    EXPECT_TRUE(Served.Succeeded()) << Served.Describe();
    ExpectArrived(Text, Inbox);
    ExpectArrived(Binary, Inbox);
}

// The file is opened only after the 'F' exchange; the peer is then told and
// the tool reports the file and fails.
TEST_F(EngineTool, UnreadableFileIsReportedWithExitOne)
{
    Peer Receiver = StartListening({PeerKind::CKermit, PeerRole::Receive}, EndB(), Inbox);
    Peer Sender = StartPeer(Tool({"send", (Outbox / "missing.bin").string()}), Outbox);

    PeerResult Sent = WaitPeer(Sender, DeadlineIn(PeerSeconds));
    PeerResult Received = WaitPeer(Receiver, DeadlineIn(10));
    EXPECT_EQ(Sent.How, PeerResult::Ending::Exited);
    EXPECT_EQ(Sent.ExitCode, 1) << Sent.Describe();
    EXPECT_NE(LogTail(Sent.LogPath).find("missing.bin"), std::string::npos) << Sent.Describe();
    EXPECT_FALSE(Received.Succeeded()) << "the receiver took the failed transfer for a good one";
}

// Nobody answers: the Send-Init goes out every 5 s for ever, until the
// tool's own limit aborts it.
TEST_F(EngineTool, TimeoutAbortsASilentLineWithExitThree)
{
    const auto File = MakeFile(NamedCase("empty"));
    PeerCommand Command({ENGINE_TOOL, "--device", Line.PathA(), "--timeout", "2", "send", File.string()});
    Peer Sender = StartPeer(Command, Outbox);

    PeerResult Sent = WaitPeer(Sender, DeadlineIn(PeerSeconds));
    EXPECT_EQ(Sent.How, PeerResult::Ending::Exited);
    EXPECT_EQ(Sent.ExitCode, 3) << Sent.Describe();
    EXPECT_LT(Sent.WallSeconds, 5.0) << "the limit was not kept";
}

// A line the tool cannot use ends it at once, before any transfer.
TEST_F(EngineTool, RefusesADeviceThatIsNoLine)
{
    struct Row {
        const char *Name;
        const char *Device;
    };
    for (const Row &R : {Row{"not_a_terminal", "/dev/null"}, Row{"no_such_device", "/dev/nuxkerm-none"}}) {
        const auto File = MakeFile(NamedCase("empty"));
        Peer Sender = StartPeer(PeerCommand({ENGINE_TOOL, "--device", R.Device, "send", File.string()}), Outbox);
        PeerResult Sent = WaitPeer(Sender, DeadlineIn(5));
        EXPECT_EQ(Sent.How, PeerResult::Ending::Exited) << R.Name;
        EXPECT_EQ(Sent.ExitCode, 2) << R.Name << ": " << Sent.Describe();
    }
}

// The tool as a server: C-Kermit sends it files and then FINISHes it.
// With attribute packets off C-Kermit sends names in their common form,
// upper case, and a server of ours stores them in lower case.
TEST_F(EngineTool, ServeReceivesUntilTheClientsFinish)
{
    const auto Binary = MakeFile(NamedCase("wraps_past_64_packets"));
    const auto Text = MakeFile(NamedCase("text_1mb"));
    Peer Server = StartPeer(Tool({"serve"}), Inbox);
    ASSERT_TRUE(WaitUntilReading(Server, Line.PathA(), DeadlineIn(PeerSeconds))) << LogTail(Server.LogPath());
    Peer Client = StartPeer(
        KermitCommand({PeerKind::CKermit, PeerRole::Send, {Binary.string(), Text.string()}, true}, EndB()),
        Outbox);

    PeerResult Sent = WaitPeer(Client, DeadlineIn(PeerSeconds));
    PeerResult Served = WaitPeer(Server, DeadlineIn(10));
    EXPECT_TRUE(Sent.Succeeded()) << Sent.Describe();
    EXPECT_TRUE(Served.Succeeded()) << Served.Describe();
    ExpectArrived(Binary, Inbox, "wraps.bin");
    ExpectArrived(Text, Inbox, "words.txt");
}

} // namespace
} // namespace nuxkerm::interop
