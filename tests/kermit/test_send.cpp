// SendFile against a scripted receiving peer on the virtual null-modem.
#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <utility>

#include "app/pump.h"
#include "app/report.h"
#include "engine_fixture.h"
#include "files/files.h"
#include "files/listing.h"
#include "kermit/attributes.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::MakeFrame;
using testing::PeerFrame;
using testing::PostToMain;
using KS = TKermitState;

Bytes Pattern(size_t N)
{
    Bytes B(N);
    for (size_t I = 0; I < N; ++I)
        B[I] = static_cast<uint8_t>((I * 131 + I / 256) & 0xFF);
    return B;
}

class SendFileTest : public testing::EngineOnLine {
protected:
    SendFileTest()
    {
        K.OnProgress = [this](TKermit *, int32_t Count) { Progress.push_back(Count); };
        K.OnFileName = [this](TKermit *, const std::string &Name) { Names.push_back(Name); };
        K.OnOutcome = [this](TKermit *, const TFileOutcome &O) { Outcomes.push_back(O); };
    }

    // The one outcome told since the last call: its result, bytes and reason.
    std::string Outcome()
    {
        std::string S;
        for (const TFileOutcome &O : Outcomes)
            S += std::string(S.empty() ? "" : "; ") + ResultName(O.Result) + " " + std::to_string(O.Bytes) +
                 (O.Reason.empty() ? "" : " " + O.Reason);
        Outcomes.clear();
        return S;
    }

    std::string MakeFile(const Bytes &Content, const std::string &Name = "data.bin")
    {
        const auto Path = Dir.Path() / Name;
        testing::WriteAll(Path, Content);
        return Path.string();
    }

    // Sends Path and waits until what the engine wrote last has reached the
    // peer; the peer may then be looked at.
    bool Send(const std::string &Path)
    {
        if (!Runner)
            StartPeer();
        const bool Result = K.SendFile(Path);
        StopPeer();
        return Result;
    }

    // Sends Path, then the generic Finish command, with the peer on the line
    // for both.
    bool SendThenFinish(const std::string &Path)
    {
        StartPeer();
        const bool Result = K.SendFile(Path);
        K.Finish();
        StopPeer();
        return Result;
    }

    // The peer goes silent when it sees the first frame of Type, and the
    // user presses Abort.
    void AbortAt(char Type)
    {
        Peer.Hook = [this, Type](const PeerFrame &F, std::vector<Bytes> &Out) {
            if (F.Type == Type) {
                Out.clear();
                PostToMain([this] { K.Abort(); });
            }
        };
    }

    // The seqs of the frames of Type the peer saw.
    std::vector<int> Seqs(char Type) const
    {
        std::vector<int> S;
        for (const PeerFrame &F : Peer.Seen)
            if (F.Type == Type)
                S.push_back(F.Seq);
        return S;
    }

    std::vector<int32_t> Progress;
    std::vector<std::string> Names;
    std::vector<TFileOutcome> Outcomes;
};

// With a peer that offers attributes, each file's type (binary), date and
// length go in an 'A' packet after its header. A peer that refuses the file
// there gets an end-of-file that discards it, and the send counts as not
// done; one that does not offer them sees no 'A' (the other tests).
TEST_F(SendFileTest, AttributesTellTypeDateAndLengthAndARefusalDiscards)
{
    Peer.SendInit[9] = '*'; // CAPAS: long packets and attributes
    const Bytes Content = Pattern(2500);
    const std::string Path = MakeFile(Content);
    const auto Facts = files::Facts(Path);
    ASSERT_TRUE(Facts);
    EXPECT_TRUE(Send(Path));
    EXPECT_EQ(Peer.Types(), "SFADDDDZB");
    EXPECT_EQ(Peer.File, Content);
    ASSERT_EQ(Peer.Count('A'), 1u);
    const PeerFrame &A = Peer.Seen[2];
    EXPECT_EQ(A.Seq, 2);
    const TFileAttributes Told = ParseAttributes(testing::ToString(A.Data));
    EXPECT_EQ(Told.Text, false);
    EXPECT_EQ(Told.Length, 2500u);
    EXPECT_EQ(Told.Modified, Facts->Modified);
    EXPECT_EQ(Told.System, "U1") << "the system type, UNIX";
    EXPECT_EQ(K.FileLength, 2500u);
    EXPECT_EQ(Outcome(), "done 2500");

    Peer.Seen.clear();
    Peer.Hook = [](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Type == 'A')
            Out = {MakeFrame(F.Seq, 'Y', testing::ToBytes("N1"))};
    };
    EXPECT_FALSE(Send(Path));
    EXPECT_EQ(Peer.Types(), "SFAZB");
    EXPECT_EQ(testing::ToString(Peer.Seen[3].Data), "D") << "the end of file discards";
    EXPECT_EQ(Outcome(), "refused 0 refused by the peer (N1)");
}

TEST_F(SendFileTest, EmptyFileIsSFZB)
{
    const uint32_t Start = Clock.TickCount();
    EXPECT_TRUE(Send(MakeFile({}, "empty.txt")));
    EXPECT_EQ(Peer.Types(), "SFZB");
    EXPECT_EQ(Seqs('S'), std::vector<int>{0});
    EXPECT_EQ(Seqs('F'), std::vector<int>{1});
    EXPECT_EQ(Seqs('Z'), std::vector<int>{2});
    EXPECT_EQ(Seqs('B'), std::vector<int>{3});
    EXPECT_EQ(Peer.FileName, "empty.txt") << "the name without its directories";
    EXPECT_EQ(Names, std::vector<std::string>{"empty.txt"});
    EXPECT_TRUE(Progress.empty());
    EXPECT_GE(Clock.TickCount() - Start, 1000u) << "the closing pause";
    EXPECT_EQ(K.SendStream, nullptr);
    ASSERT_FALSE(Peer.Seen.empty());
    EXPECT_EQ(Peer.Seen[0].Data, (Bytes{126, 37, 32, 64, 45, 35, 89, 51, 32, 46, 62, 42, 72, 48, 95, 95, 95, 70, 34, 85, 49}));
}

// One full data field: 981 bytes fill the 984 places of a long packet beside
// its header; without long packets 91 bytes fill an ordinary one.
TEST_F(SendFileTest, ExactlyOneFullDataField)
{
    struct Row {
        const char *Name;
        Bytes SendInit;
        size_t FieldBytes;
    };
    for (const Row &R : {Row{"long_peer", testing::SendInitField('Y', 990), 981},
                         Row{"short_peer", Bytes{'~', '%', ' ', '@', '-', '#'}, 91}}) {
        SCOPED_TRACE(R.Name);
        Peer = {};
        Peer.SendInit = R.SendInit;
        Progress.clear();
        const Bytes Content(R.FieldBytes, 'k');
        EXPECT_TRUE(Send(MakeFile(Content)));
        EXPECT_EQ(Peer.Types(), "SFDZB");
        EXPECT_EQ(Peer.File, Content);
        EXPECT_EQ(Progress, std::vector<int32_t>{static_cast<int32_t>(R.FieldBytes)});
    }
}

// 70 ordinary packets: the numbers wrap from 63 to 0, and a NAK for 0 while
// 63 is out counts as the acknowledgement of 63.
TEST_F(SendFileTest, SequenceWrapsAndNakForNextCountsAsAck)
{
    Peer.SendInit = {'~', '%', ' ', '@', '-', '#'};
    Peer.Hook = [](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Type == 'D' && F.Seq == 63)
            Out = {MakeFrame(0, 'N', {})};
    };
    const Bytes Content(70 * 91, 'w');
    EXPECT_TRUE(Send(MakeFile(Content)));
    const std::vector<int> D = Seqs('D');
    ASSERT_EQ(D.size(), 70u) << "no packet sent twice";
    for (size_t I = 0; I < D.size(); ++I)
        EXPECT_EQ(D[I], static_cast<int>((I + 2) % 64));
    EXPECT_EQ(Peer.File, Content);
    EXPECT_EQ(Progress.size(), 70u);
    EXPECT_EQ(Progress.back(), static_cast<int32_t>(Content.size()));
}

TEST_F(SendFileTest, NakForCurrentPacketResendsItAfterThePause)
{
    int Naks = 0;
    Peer.Hook = [&](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Type == 'D' && F.Seq == 3 && Naks++ == 0)
            Out = {MakeFrame(3, 'N', {})};
    };
    const Bytes Content = Pattern(3000);
    const uint32_t Start = Clock.TickCount();
    EXPECT_TRUE(Send(MakeFile(Content)));
    // The packet NAKed goes again as it was; the rest of the file goes in
    // packets half as long.
    EXPECT_EQ(Seqs('D'), (std::vector<int>{2, 3, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Peer.File, Content);
    EXPECT_GE(Clock.TickCount() - Start, 2000u) << "the NAK pause and the closing pause";
    EXPECT_LT(Clock.TickCount() - Start, 5000u) << "no timeout";
}

// A peer may start its next transaction in the same read as its last ACK:
// the packet behind the ACK must not make the ACK count as a wrong one.
TEST_F(SendFileTest, AckWithThePeersInitRightBehindItIsStillTheAck)
{
    bool First = true;
    Peer.Hook = [&](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Type != 'B' || !std::exchange(First, false))
            return;
        Bytes Both = MakeFrame(F.Seq, 'Y', {});
        const Bytes Init = MakeFrame(0, 'I', {'~', '%', ' ', '@', '-', '#'});
        Both.insert(Both.end(), Init.begin(), Init.end());
        Out = {Both};
    };
    EXPECT_TRUE(Send(MakeFile(Pattern(100))));
    EXPECT_EQ(Seqs('B').size(), 1u) << "the ACK was taken, the Break not sent again";
}

TEST_F(SendFileTest, NakForNextOutsideTheDataPhaseResends)
{
    std::string Naked;
    Peer.Hook = [&](const PeerFrame &F, std::vector<Bytes> &Out) {
        if ((F.Type == 'F' || F.Type == 'Z') && Naked.find(F.Type) == std::string::npos) {
            Naked += F.Type;
            Out = {MakeFrame(static_cast<uint8_t>(F.Seq + 1), 'N', {})};
        }
    };
    EXPECT_TRUE(Send(MakeFile(Bytes(10, 'a'))));
    EXPECT_EQ(Peer.Types(), "SFFDZZB");
}

TEST_F(SendFileTest, WrongAcknowledgementResendsAtOnce)
{
    int Wrong = 0;
    Peer.Hook = [&](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Type == 'D' && Wrong++ == 0)
            Out = {MakeFrame(static_cast<uint8_t>(F.Seq + 5), 'Y', {})};
    };
    const uint32_t Start = Clock.TickCount();
    EXPECT_TRUE(Send(MakeFile(Bytes(100, 'a'))));
    EXPECT_EQ(Seqs('D'), (std::vector<int>{2, 2}));
    EXPECT_LT(Clock.TickCount() - Start, 2000u) << "neither a timeout nor a NAK pause";
}

// The peer answers a packet with one more acknowledgement of the one before
// (as it does when that one came twice), and the right answer comes a moment
// later. Resending for the stale answer would bring two answers to every
// packet from then on, and every packet would go out twice.
TEST_F(SendFileTest, StaleAcknowledgementIsWaitedThroughNotAnsweredWithAResend)
{
    bool Stale = false;
    Peer.Hook = [&](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Type != 'D' || F.Seq != 3 || Stale)
            return;
        Stale = true;
        Out = {MakeFrame(2, 'Y', {})};
        PostToMain([this] {
            QTimer::singleShot(30, [this] { Line.Inject(1, testing::ToString(MakeFrame(3, 'Y', {}))); });
        });
    };
    const uint32_t Start = Clock.TickCount();
    EXPECT_TRUE(Send(MakeFile(Bytes(3500, 'a'))));
    EXPECT_EQ(Seqs('D'), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_LT(Clock.TickCount() - Start, 5000u) << "no timeout waited out";
}

struct AbortRow {
    const char *Name;
    char Phase;
    bool Result;
    const char *Types;
    const char *Error;
    const char *Told; // the file's outcome
};

class SendFileAbort : public SendFileTest, public ::testing::WithParamInterface<AbortRow> {};

TEST_P(SendFileAbort, StopsAsThePhaseSays)
{
    const AbortRow &R = GetParam();
    AbortAt(R.Phase);
    EXPECT_EQ(Send(MakeFile(Bytes(100, 'a'))), R.Result);
    EXPECT_EQ(Peer.Types(), R.Types);
    EXPECT_EQ(Peer.Error, R.Error);
    EXPECT_EQ(K.SendStream, nullptr);
    EXPECT_EQ(Outcome(), R.Told);
}

INSTANTIATE_TEST_SUITE_P(Phases, SendFileAbort,
                         ::testing::Values(AbortRow{"send_init", 'S', false, "S", "", "stopped 0 the transfer was stopped"},
                                           AbortRow{"file_header", 'F', false, "SF", "", "stopped 0 the transfer was stopped"},
                                           AbortRow{"data", 'D', false, "SFDE", "Aborted", "stopped 0 the transfer was stopped"},
                                           AbortRow{"end_of_file", 'Z', false, "SFDZ", "", "stopped 100 the transfer was stopped"},
                                           AbortRow{"break", 'B', true, "SFDZB", "", "done 100"}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// An abort while a data packet is on the line: the 'E' goes once the peer has
// answered that packet, not on its heels, where a peer that clears its input
// as it answers loses it. (With a silent peer it goes all the same: the
// "data" row above.)
TEST_F(SendFileTest, AbortsErrorWaitsForTheAnswerToThePacketOnTheLine)
{
    QObject Context;
    bool Answered = false;
    bool ErrorAfterAnswer = false;
    Peer.Hook = [&](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Type == 'E')
            ErrorAfterAnswer = Answered;
        if (F.Type != 'D')
            return;
        // The user aborts at once; the peer's answer comes a moment later.
        PostToMain([this] { K.Abort(); });
        QTimer::singleShot(10, &Context, [this, &Answered, Ack = Out] {
            Answered = true;
            for (const Bytes &B : Ack)
                K.QueueChunk(B.data(), static_cast<uint16_t>(B.size()));
        });
        Out.clear();
    };
    testing::WirePeer Wire(K, Peer);
    EXPECT_FALSE(K.SendFile(MakeFile(Bytes(100, 'a'))));
    EXPECT_EQ(Peer.Types(), "SFDE");
    EXPECT_EQ(Peer.Error, "Aborted");
    EXPECT_TRUE(ErrorAfterAnswer);
}

// A peer that gives the transaction up answers with an 'E' and says nothing
// more (C-Kermit refusing a file numbers its 'E' 0). The send stops there,
// without resending to nobody and without an 'E' of its own; once the file
// is complete at the peer (the 'B' exchange) it still counts as sent.
struct PeerErrorRow {
    const char *Name;
    char Phase;
    uint8_t ErrorSeq;
    bool Result;
    const char *Types;
    const char *Told; // the file's outcome
};

class SendFilePeerError : public SendFileTest, public ::testing::WithParamInterface<PeerErrorRow> {};

TEST_P(SendFilePeerError, StopsWithoutResending)
{
    const PeerErrorRow &R = GetParam();
    bool Quit = false;
    Peer.Hook = [&](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (Quit) {
            // Gone: a packet sent again is never answered. End the test
            // rather than wait for ever; the types then show the resend.
            Out.clear();
            PostToMain([this] { K.Abort(); });
        } else if (F.Type == R.Phase) {
            Quit = true;
            Out = {MakeFrame(R.ErrorSeq, 'E', testing::ToBytes("Write access denied"))};
        }
    };
    const uint32_t Start = Clock.TickCount();
    EXPECT_EQ(Send(MakeFile(Bytes(100, 'a'))), R.Result);
    EXPECT_EQ(Peer.Types(), R.Types);
    EXPECT_EQ(K.SendStream, nullptr);
    EXPECT_LT(Clock.TickCount() - Start, 5000u) << "no timeout waited out";
    EXPECT_EQ(Outcome(), R.Told);
}

INSTANTIATE_TEST_SUITE_P(Phases, SendFilePeerError,
                         ::testing::Values(PeerErrorRow{"send_init", 'S', 0, false, "S", "failed 0 the peer stopped: Write access denied"},
                                           PeerErrorRow{"file_header_numbered_0", 'F', 0, false, "SF", "failed 0 the peer stopped: Write access denied"},
                                           PeerErrorRow{"data_numbered_elsewhere", 'D', 17, false, "SFD", "failed 0 the peer stopped: Write access denied"},
                                           PeerErrorRow{"end_of_file", 'Z', 0, false, "SFDZ", "failed 100 the peer stopped: Write access denied"},
                                           PeerErrorRow{"break_file_complete", 'B', 0, true, "SFDZB", "done 100"}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(SendFileTest, FinishAnsweredWithAnErrorEnds)
{
    int Commands = 0;
    Peer.Hook = [&](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Type != 'G')
            return;
        Out = {MakeFrame(0, 'E', testing::ToBytes("Unexpected packet type"))};
        if (++Commands > 1) {
            // Sent again: end the test rather than loop; the types show it.
            Out.clear();
            PostToMain([this] { K.Abort(); });
        }
    };
    EXPECT_TRUE(SendThenFinish(MakeFile(Bytes(10, 'a'))));
    EXPECT_EQ(Peer.Types(), "SFDZBG");
    EXPECT_EQ(K.State, KS::ksError);
}

// A SendFile serving a peer's request runs in ServerMode, where Abort only
// sends a Break; the send must end all the same.
TEST_F(SendFileTest, AbortEndsASendInServerMode)
{
    K.ServerMode = true;
    AbortAt('D');
    EXPECT_FALSE(Send(MakeFile(Bytes(100, 'a'))));
    EXPECT_EQ(Peer.Types(), "SFDBE");
    EXPECT_EQ(Peer.Error, "Aborted");
}

TEST_F(SendFileTest, PeerStartingItsOwnTransferStopsTheSend)
{
    Peer.Hook = [&](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Type == 'F')
            Out = {MakeFrame(0, 'S', testing::SendInitField())};
    };
    EXPECT_FALSE(Send(MakeFile(Bytes(100, 'a'))));
    EXPECT_EQ(Peer.Types(), "SFY") << "answered with our Send-Init, no 'E'";
    EXPECT_EQ(Peer.Seen.back().Data.size(), kSendInitSize);
    EXPECT_EQ(K.ExpectSeq, 1);
}

// The line hangs up mid-file (a cable pulled, a USB adapter unplugged): the
// send stops with result 0 and says so, with nothing more sent and no
// timeout waited for, and the Finish after it sends nothing either. A
// real-time guard aborts a send that would resend into the dead line for
// ever.
TEST_F(SendFileTest, HangUpStopsTheSend)
{
    std::vector<std::string> Reported;
    app::setErrorReporter([&](const std::string &Message) { Reported.push_back(Message); });
    bool Closed = false;
    K.OnClose = [&](TKermit *) { Closed = true; };
    Peer.Hook = [this](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Type == 'D') {
            Out.clear();
            PostToMain([this] { Line.HangUp(); });
        }
    };
    QTimer Guard;
    Guard.setSingleShot(true);
    QObject::connect(&Guard, &QTimer::timeout, [this] { K.Abort(); });
    Guard.start(10000);
    const uint32_t Start = Clock.TickCount();
    EXPECT_FALSE(SendThenFinish(MakeFile(Bytes(3000, 'a'))));
    app::setErrorReporter({});
    EXPECT_TRUE(K.LineGone);
    EXPECT_TRUE(Closed);
    EXPECT_EQ(Reported, std::vector<std::string>{"the line has hung up"});
    EXPECT_EQ(Peer.Types(), "SFD");
    EXPECT_LT(Clock.TickCount() - Start, 5000u) << "no timeout waited for";
}

TEST_F(SendFileTest, FinishAfterAnAbortedSendSendsNothing)
{
    AbortAt('D');
    EXPECT_FALSE(SendThenFinish(MakeFile(Bytes(100, 'a'))));
    EXPECT_EQ(Peer.Types(), "SFDE");
}

TEST_F(SendFileTest, FinishAfterASend)
{
    EXPECT_TRUE(SendThenFinish(MakeFile(Bytes(10, 'a'))));
    EXPECT_EQ(Peer.Types(), "SFDZBG");
    EXPECT_EQ(Peer.Seen.back().Seq, 0);
    EXPECT_EQ(testing::ToString(Peer.Seen.back().Data), "F");
}

// All 256 byte values arrive unchanged: with 8-bit data, and with an 8th-bit
// prefix that the peer asked for (then no byte on the line has its 8th bit).
TEST_F(SendFileTest, EveryByteValueArrivesUnchanged)
{
    Bytes Content;
    for (int Rep = 0; Rep < 12; ++Rep)
        for (int B = 0; B < 256; ++B)
            Content.push_back(static_cast<uint8_t>(Rep % 2 ? 255 - B : B));
    const std::string Path = MakeFile(Content);
    for (uint8_t Qbin : {uint8_t{'Y'}, uint8_t{'&'}}) {
        SCOPED_TRACE(Qbin);
        Peer = {};
        Peer.SendInit = testing::SendInitField(Qbin);
        EXPECT_TRUE(Send(Path));
        EXPECT_EQ(Peer.File, Content);
        EXPECT_EQ(K.BinQuote, Qbin == '&' ? '&' : 0);
        bool High = false;
        for (const PeerFrame &F : Peer.Seen)
            for (uint8_t B : F.Data)
                High = High || B >= 128;
        EXPECT_EQ(High, Qbin != '&');
    }
}

TEST_F(SendFileTest, FileNameIsEncodedForThePeer)
{
    EXPECT_TRUE(Send(MakeFile({}, "#odd#name")));
    EXPECT_EQ(Peer.FileName, "#odd#name");
    ASSERT_GE(Peer.Seen.size(), 2u);
    EXPECT_EQ(testing::ToString(Peer.Seen[1].Data), "##odd##name");
}

// Whatever lengths and pad count the peer announces, no frame passes its
// buffer, no packet passes what the peer can take, and the file arrives.
TEST_F(SendFileTest, PeerLengthsAreBounded)
{
    struct Row {
        const char *Name;
        Bytes SendInit;
        size_t MaxField; // data bytes of a 'D' packet as the peer reads them
        bool Long;
    };
    const Bytes Huge = testing::SendInitField('Y', 94 * 95 + 94);
    Bytes Padded = Huge;
    Padded[2] = '~'; // 94 NUL pads
    const Row Rows[] = {
        {"long_max_len_huge", Huge, 1019 - 3, true},
        {"pads_with_huge_long", Padded, 1019 - 94 - 3, true},
        {"maxl_tiny", Bytes{'#', '%', ' ', '@', '-', '#'}, 10, false},
        {"maxl_above_94", Bytes{0xFF, '%', ' ', '@', '-', '#'}, 91, false},
        {"pads_above_maxl", Bytes{'~', '%', '~', '@', '-', '#'}, 10, false},
        {"maxl_less_pads", Bytes{'R', '%', '"', '@', '-', '#'}, 50 - 2 - 3, false},
    };
    const Bytes Content = Pattern(4000);
    const std::string Path = MakeFile(Content);
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        Peer = {};
        Peer.SendInit = R.SendInit;
        EXPECT_TRUE(Send(Path));
        EXPECT_EQ(Peer.File, Content);
        size_t Largest = 0;
        bool AnyLong = false;
        for (const PeerFrame &F : Peer.Seen) {
            EXPECT_TRUE(F.CheckOk);
            if (F.Type == 'D') {
                Largest = std::max(Largest, F.Data.size());
                AnyLong = AnyLong || F.Long;
            }
        }
        EXPECT_EQ(Largest, R.MaxField);
        EXPECT_EQ(AnyLong, R.Long);
    }
}

TEST_F(SendFileTest, FileThatCannotBeOpenedIsReportedToThePeer)
{
    StartPeer();
    EXPECT_THROW(K.SendFile((Dir.Path() / "missing.bin").string()), files::FileError);
    StopPeer();
    EXPECT_EQ(Peer.Types(), "SFE");
    EXPECT_EQ(Peer.Error.rfind("missing.bin: ", 0), 0u) << "bare name and reason: " << Peer.Error;
    EXPECT_EQ(K.SendStream, nullptr);
}

// The receive handler stays with the component when the object goes first
// (the port still open); a notification then must not reach the dead object:
// the handler does nothing, and the bytes it was told of stay in the port
// for the next object attached.
TEST_F(SendFileTest, ReceiveHandlerOutlivesTheObject)
{
    auto Gone = std::make_unique<TKermit>();
    Gone->AttachComm(&Port);
    Gone.reset();
    ASSERT_TRUE(Port.OnReceive()) << "the handler stays with the component";
    const Bytes Ack = MakeFrame(0, 'Y', {});
    Line.Inject(1, testing::ToString(Ack));
    for (int I = 0; I < 50; ++I)
        app::ProcessMessages();
    Port.OnReceive()(&Port); // told once more, whatever the pump did
    std::string Seen;
    K.OnPacket = [&](TKermit *, uint8_t Seq, char Type, const uint8_t *, uint16_t) {
        Seen += Type + std::to_string(Seq);
    };
    K.AttachComm(&Port);
    Port.OnReceive()(&Port);
    EXPECT_EQ(Seen, "Y0") << "the dead object's handler read nothing";
    Port.Close();
}

// Reading /proc/self/mem from offset 0 fails (nothing is mapped there).
TEST_F(SendFileTest, ReadErrorStopsTheTransferInsteadOfEndingTheFile)
{
    EXPECT_FALSE(Send("/proc/self/mem"));
    EXPECT_EQ(Peer.Types(), "SFE");
    EXPECT_FALSE(Peer.Error.empty());
    EXPECT_EQ(K.SendStream, nullptr);
}

// The file is changed behind the sender's back after its first 'D' went
// out: the send stops with an 'E' that says so and 0, whatever the change.
struct ChangeCase {
    const char *Name;
    std::function<void(const std::filesystem::path &)> Change;
};
void PrintTo(const ChangeCase &C, std::ostream *Os) { *Os << C.Name; }

class SendChangedFile : public SendFileTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(SendChangedFile, StopsWithAnError)
{
    const std::string Path = MakeFile(Pattern(20000), "moving.bin");
    std::vector<std::string> Notices;
    K.OnNotice = [&](TKermit *, const std::string &Text) { Notices.push_back(Text); };
    Peer.Hook = [&](const PeerFrame &F, std::vector<Bytes> &) {
        if (F.Type == 'D' && Peer.Count('D') == 1)
            GetParam().Change(Path);
    };
    EXPECT_FALSE(Send(Path));
    EXPECT_EQ(Peer.Types().back(), 'E');
    EXPECT_EQ(Peer.Count('Z'), 0u);
    EXPECT_EQ(Peer.Error, "moving.bin: changed while being sent");
    EXPECT_EQ(Notices, std::vector<std::string>{Path + ": changed while being sent; the send was stopped"});
    EXPECT_EQ(K.SendStream, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SendChangedFile,
    ::testing::Values(ChangeCase{"truncated",
                                 [](const std::filesystem::path &P) { std::filesystem::resize_file(P, 100); }},
                      ChangeCase{"grown",
                                 [](const std::filesystem::path &P) {
                                     std::filesystem::resize_file(P, std::filesystem::file_size(P) + 10);
                                 }},
                      // The same size, rewritten later than the open.
                      ChangeCase{"rewritten_in_place",
                                 [](const std::filesystem::path &P) {
                                     testing::WriteAll(P, Bytes(20000, 'x'));
                                     const auto At = std::filesystem::last_write_time(P);
                                     std::filesystem::last_write_time(P, At + std::chrono::seconds(1));
                                 }}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A path that leads to a device (swapped for a link to /dev/zero after the
// host looked) is refused when opened, instead of streaming zeros for ever.
TEST_F(SendFileTest, LinkToADeviceIsRefused)
{
    const auto Link = Dir.Path() / "swapped.bin";
    std::filesystem::create_symlink("/dev/zero", Link);
    StartPeer();
    EXPECT_THROW(K.SendFile(Link.string()), files::FileError);
    StopPeer();
    EXPECT_EQ(Peer.Types(), "SFE");
    EXPECT_EQ(Peer.Error, "swapped.bin: not a regular file");
}

} // namespace
} // namespace nuxkerm
