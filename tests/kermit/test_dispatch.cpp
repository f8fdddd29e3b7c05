// The dispatcher's acceptance rules, the reply handlers, Abort and SendNak,
// and the reply wait on the simulated clock.
#include <gtest/gtest.h>

#include "app/clock.h"
#include "kermit/chars.h"
#include "kermit/kermit.h"
#include "peer.h"
#include "serial/serivo.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::MakeFrame;
using testing::PostToMain;
using testing::ToBytes;
using KS = TKermitState;

// The frames the engine writes, as "Y4 N5" for short.
struct Replies {
    // The writer keeps a pointer to this object, so it must stay where it is for as long as K may
    // send.
    explicit Replies(TKermit &K)
    {
        K.SetFrameWriter([this](const uint8_t *F, uint16_t N) {
            // One write may complete no frame or several, so all that the parser returns are kept
            // in order.
            for (auto &P : Parser.Feed(F, N))
                Frames.push_back(std::move(P));
        });
    }
    // Gives type and number of every frame since construction, but not the data. An empty string
    // means the engine has sent nothing.
    std::string Summary() const
    {
        std::string S;
        for (const auto &F : Frames) {
            if (!S.empty())
                S += ' ';
            S += F.Type;
            S += std::to_string(F.Seq);
        }
        return S;
    }
    testing::FrameParser Parser;
    std::vector<testing::PeerFrame> Frames;
};

// The tests look at State and the replies right after this, so a packet that is complete in the
// chunk is judged before QueueChunk returns.
void Feed(TKermit &K, const Bytes &B) { K.QueueChunk(B.data(), static_cast<uint16_t>(B.size())); }

// The first fields set up the engine, Seq and Type make the packet, and Replies and State are what
// must come of it. Empty Replies with ksWaiting means the packet was dropped or taken silently.
struct AcceptCase {
    const char *Name;
    uint8_t ExpectSeq;
    bool InDialog;
    bool ServerMode;
    uint8_t Seq;
    char Type;
    std::string Replies;
    KS State; // from ksWaiting
    bool Sending = false;
};

class AcceptanceTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptanceTest, AnswersOrDrops)
{
    const AcceptCase &C = GetParam();
    TKermit K;
    Replies R(K);
    K.ExpectSeq = C.ExpectSeq;
    K.InDialog = C.InDialog;
    K.ServerMode = C.ServerMode;
    K.Sending = C.Sending;
    // Starting from ksWaiting makes any change of state visible, since no accepted packet leads to
    // it.
    K.State = KS::ksWaiting;
    int Events = 0;
    // OnPacket fires for dropped packets too, so it tells what arrived and not what was accepted.
    K.OnPacket = [&](TKermit *, uint8_t, char, const uint8_t *, uint16_t) { ++Events; };
    Feed(K, MakeFrame(C.Seq, C.Type, {}));
    EXPECT_EQ(R.Summary(), C.Replies);
    EXPECT_EQ(K.State, C.State);
    EXPECT_EQ(Events, 1) << "raised before the packet is judged";
}

// A 'D' one before the expected number is acknowledged again, as its first ACK may have been lost,
// while one further back or ahead gets no answer. Numbers run modulo 64, so 63 comes before 0. 'Y'
// and 'N' change the state whatever their number, and so does 'E'.
INSTANTIATE_TEST_SUITE_P(
    Rules, AcceptanceTest,
    ::testing::Values(AcceptCase{"d_before_expected_reacked", 5, false, false, 4, 'D', "Y4", KS::ksWaiting},
                      AcceptCase{"d_two_before_dropped", 5, false, false, 3, 'D', "", KS::ksWaiting},
                      AcceptCase{"d_after_expected_dropped", 5, false, false, 6, 'D', "", KS::ksWaiting},
                      AcceptCase{"d_before_expected_in_dialog_dropped", 5, true, false, 4, 'D', "", KS::ksWaiting},
                      AcceptCase{"d63_before_expected_0_reacked", 0, false, false, 63, 'D', "Y63", KS::ksWaiting},
                      AcceptCase{"attributes_acked", 5, false, false, 5, 'A', "Y5", KS::ksWaiting},
                      // A server between transfers refuses a request it has no
                      // handler for at once, numbered 0 as requests are, or as
                      // expected; during a send of its own it NAKs it as damage.
                      AcceptCase{"q_refused_by_a_server", 5, false, true, 5, 'Q', "E5", KS::ksWaiting},
                      AcceptCase{"reget_refused_by_a_server", 5, false, true, 0, 'J', "E0", KS::ksWaiting},
                      AcceptCase{"q_out_of_sequence_dropped", 5, false, true, 9, 'Q', "", KS::ksWaiting},
                      AcceptCase{"q_naks_during_a_served_send", 5, false, true, 5, 'Q', "N5", KS::ksWaiting, true},
                      AcceptCase{"q_sets_nak_otherwise", 5, false, false, 5, 'Q', "", KS::ksNak},
                      AcceptCase{"type_outside_letters_refused", 5, false, true, 5, 'q', "E5", KS::ksWaiting},
                      AcceptCase{"host_command_silent", 5, false, false, 5, 'C', "", KS::ksWaiting},
                      AcceptCase{"k_silent", 5, false, false, 5, 'K', "", KS::ksWaiting},
                      AcceptCase{"t_silent", 5, false, false, 5, 'T', "", KS::ksWaiting},
                      AcceptCase{"t_out_of_sequence_dropped", 5, false, false, 9, 'T', "", KS::ksWaiting},
                      AcceptCase{"ack_any_seq", 5, false, false, 40, 'Y', "", KS::ksAck},
                      AcceptCase{"nak_any_seq", 5, false, false, 41, 'N', "", KS::ksNak},
                      AcceptCase{"error_sets_error", 5, false, false, 5, 'E', "", KS::ksError},
                      AcceptCase{"error_any_seq", 5, false, false, 0, 'E', "", KS::ksError},
                      // The sender waits for packet 0 to be answered.
                      AcceptCase{"break_for_the_packet_sent_stops", 5, false, false, 0, 'B', "Y0", KS::ksStopped},
                      AcceptCase{"break_for_another_packet_dropped", 5, false, false, 9, 'B', "", KS::ksWaiting}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(Dispatch, AcceptedPacketSetsRecvSeq)
{
    TKermit K;
    K.ExpectSeq = 5;
    // 'Y' and 'N' are taken with numbers far from the expected 5, while 'K' and 'C' must carry 5
    // itself. The rows share one engine, so each value replaces the one before.
    for (auto [Seq, Type] : {std::pair<uint8_t, char>{40, 'Y'}, {41, 'N'}, {5, 'K'}, {5, 'C'}}) {
        Feed(K, MakeFrame(Seq, Type, {}));
        EXPECT_EQ(K.RecvSeq, Seq) << Type;
    }
    // The last accepted number was 5, and the dropped 9 must not replace it.
    Feed(K, MakeFrame(9, 'T', {}));
    EXPECT_EQ(K.RecvSeq, 5) << "a packet not accepted leaves it";
}

TEST(Dispatch, AckKeepsAtMost20BytesOfItsData)
{
    TKermit K;
    // 25 bytes, five more than are kept, and all different, so the test sees that the first 20
    // stay and the tail is cut.
    Bytes Long(25);
    for (size_t I = 0; I < Long.size(); ++I)
        Long[I] = static_cast<uint8_t>('A' + I);
    Feed(K, MakeFrame(0, 'Y', Long));
    EXPECT_EQ(K.AckLen, 20);
    EXPECT_EQ(Bytes(K.AckData.begin(), K.AckData.end()), Bytes(Long.begin(), Long.begin() + 20));

    const Bytes Init = testing::SendInitField();
    Feed(K, MakeFrame(0, 'Y', Init));
    // AckLen tells how much of AckData belongs to the latest ACK. After this shorter one the bytes
    // from 13 on have no meaning, so only the first 13 are compared.
    EXPECT_EQ(K.AckLen, 13);
    EXPECT_EQ(Bytes(K.AckData.begin(), K.AckData.begin() + 13), Init);
}

TEST(Dispatch, NakEmptiesTheQueueLaterPacketsIncluded)
{
    TKermit K;
    K.ExpectSeq = 5;
    K.State = KS::ksWaiting;
    // Both frames travel in one chunk, so the 'Y' is already queued when the 'Q' is judged. If the
    // queue were kept, the 'Y' would turn the state to ksAck.
    Bytes Both = MakeFrame(5, 'Q', {});
    const Bytes Ack = MakeFrame(5, 'Y', {});
    Both.insert(Both.end(), Ack.begin(), Ack.end());
    Feed(K, Both);
    EXPECT_EQ(K.State, KS::ksNak) << "the 'Y' behind the 'Q' is gone";
    EXPECT_TRUE(K.RxQueue.empty());
}

// A server tells its peer with a 'B' numbered as the packet it expects. The state stays as it was,
// so callers must look at Aborted to learn of the stop.
TEST(Abort, InServerModeSendsBreakAndKeepsState)
{
    TKermit K;
    Replies R(K);
    int Closed = 0;
    K.OnClose = [&](TKermit *S) {
        EXPECT_EQ(S, &K);
        ++Closed;
    };
    K.ServerMode = true;
    K.ExpectSeq = 12;
    K.State = KS::ksAck;
    K.Abort();
    EXPECT_EQ(R.Summary(), "B12");
    EXPECT_EQ(K.State, KS::ksAck);
    EXPECT_TRUE(K.Aborted);
    EXPECT_EQ(Closed, 1);
}

// Without server mode nothing goes on the line and the state itself shows the stop. OnClose is
// raised once in both modes.
TEST(Abort, OtherwiseOnlyStops)
{
    TKermit K;
    Replies R(K);
    int Closed = 0;
    K.OnClose = [&](TKermit *) { ++Closed; };
    K.Abort();
    EXPECT_EQ(R.Summary(), "");
    EXPECT_EQ(K.State, KS::ksStopped);
    EXPECT_EQ(Closed, 1);
}

TEST(Abort, AfterwardsInputIsConsumedSilently)
{
    TKermit K;
    int Events = 0;
    K.OnPacket = [&](TKermit *, uint8_t, char, const uint8_t *, uint16_t) { ++Events; };
    K.Abort();
    // Abort left ksStopped. Waiting is put back by hand, because there an ACK would show its
    // effect.
    K.State = KS::ksWaiting;
    Feed(K, MakeFrame(0, 'Y', {}));
    EXPECT_EQ(Events, 0);
    EXPECT_EQ(K.State, KS::ksWaiting);
    // The input counts as consumed when the queue is empty or its front chunk has been read to its
    // end.
    EXPECT_TRUE(K.RxQueue.empty() || K.RxQueue.front().Pos == K.RxQueue.front().Len);
}

// A server that has stopped sends nothing more, not even a NAK of a damaged
// packet.
TEST(Abort, AServerThatStoppedNaksNothing)
{
    TKermit K;
    Replies R(K);
    K.ServerMode = true;
    K.Abort();
    // LEN 37 promises five bytes to follow, but the CR comes after three, so this packet is cut
    // short. The next one is complete with a wrong check, which covers both kinds of damage.
    Feed(K, Bytes{1, 37, 33, 68, 72, 13});
    Bytes Damaged = MakeFrame(1, 'D', ToBytes("Hi"));
    // With two data bytes, index 6 is the check, after mark, LEN, SEQ, type and "Hi".
    Damaged[6] ^= 1;
    Feed(K, Damaged);
    // The one frame is the 'B' of Abort itself, numbered with the initial ExpectSeq of 0.
    EXPECT_EQ(R.Summary(), "B0");
}

// A Send-Init is taken with any number: 7 is answered with 7, and the next packet expected is 8.
// The peer wants to send, so a local sender that is waiting must stop. The parameters in the
// packet take effect at once.
TEST(InitPackets, SendInitWhileWaitingStopsTheLocalTransfer)
{
    TKermit K;
    Replies R(K);
    K.State = KS::ksWaiting;
    Feed(K, MakeFrame(7, 'S', testing::SendInitField('&', 500)));
    ASSERT_EQ(R.Summary(), "Y7");
    // The answer is compared byte for byte, so a change to the parameters this engine announces
    // shows up here.
    EXPECT_EQ(R.Frames[0].Data, (Bytes{126, 37, 32, 64, 45, 35, 89, 49, 32, 34, 32, 42, 72, 48, 95, 95, 95, 70, 34, 85, 49}));
    EXPECT_EQ(K.ExpectSeq, 8);
    EXPECT_EQ(K.State, KS::ksStopped);
    EXPECT_EQ(K.RemoteParams.LongMaxLen, 500);
    EXPECT_EQ(K.BinQuote, '&');
}

// An 'I' is answered under its own number like an 'S', but it starts no transfer: 3 stays
// expected, not 10. The state is the one a new engine has.
TEST(InitPackets, InitInfoKeepsExpectSeqAndIdleState)
{
    TKermit K;
    Replies R(K);
    K.ExpectSeq = 3;
    Feed(K, MakeFrame(9, 'I', testing::SendInitField()));
    EXPECT_EQ(R.Summary(), "Y9");
    EXPECT_EQ(K.ExpectSeq, 3);
    EXPECT_EQ(K.State, KS::ksAck) << "only a waiting sender is stopped";
}

// An accepted 'S' numbered 0 would move ExpectSeq to 1 and stop the sender. While InDialog is set
// it is dropped without an answer, so the peer has to repeat it.
TEST(InitPackets, SendInitIgnoredWhileTheOverwriteQuestionIsOpen)
{
    TKermit K;
    Replies R(K);
    K.InDialog = true;
    K.State = KS::ksWaiting;
    Feed(K, MakeFrame(0, 'S', testing::SendInitField()));
    EXPECT_EQ(R.Summary(), "");
    EXPECT_EQ(K.ExpectSeq, 0);
    EXPECT_EQ(K.State, KS::ksWaiting);
}

// What moves a transfer on, the give-up's sign of life: the answer to the
// packet a sender waits for (its ACK, or the NAK of the next), and a packet
// a receiver takes as the next. A NAK of the packet sent, a stale ACK and a
// repeat move nothing on.
TEST(Dispatch, OnlyAStepForwardIsProgress)
{
    struct Row {
        const char *Name;
        bool Sending;
        uint8_t Seq;
        char Type;
        bool Advances;
    };
    // With packet 5 sent, a NAK of 6 asks for the next one and so confirms 5, while a NAK of 5
    // asks for it again. For a receiver that expects 5, a repeated 4 is acknowledged again but is
    // no step forward.
    const Row Rows[] = {
        {"ack_of_the_packet_sent", true, 5, 'Y', true},
        {"nak_of_the_next", true, 6, 'N', true},
        {"nak_of_the_packet_sent", true, 5, 'N', false},
        {"stale_ack", true, 4, 'Y', false},
        {"data_taken_as_the_next", false, 5, 'D', true},
        {"repeated_data", false, 4, 'D', false},
    };
    for (const Row &R : Rows) {
        app::SimulatedClock Clock{100, 1};
        app::ScopedClock Use{Clock};
        TKermit K;
        Replies Out(K);
        K.Sending = R.Sending;
        // SendSeq matters for the sending rows and ExpectSeq for the receiving ones. Both are 5,
        // so one table serves both directions.
        K.SendSeq = 5;
        K.ExpectSeq = 5;
        K.State = KS::ksWaiting;
        // Moved away from zero, so that a recorded step can be told from a LastAdvanceTick that
        // was never set.
        Clock.SetNow(7000);
        Feed(K, MakeFrame(R.Seq, R.Type, {}));
        EXPECT_EQ(K.LastAdvanceTick, R.Advances ? 7000u : 0u) << R.Name;
    }
}

// --- the reply wait ------------------------------------------------------

class WaitReplyTest : public ::testing::Test {
protected:
    // The clock comes first and the engine last, so the engine is destroyed while its clock is
    // still in force.
    app::SimulatedClock Clock{100, 1};
    app::ScopedClock Use{Clock};
    TKermit K;
};

TEST_F(WaitReplyTest, TimesOutAfterLocalTimeout)
{
    // Taken as the timeout, 1 second would end the wait long before the 5000 ms checked below.
    K.RemoteParams.Timeout = 1; // the peer's value is not the one used
    EXPECT_FALSE(K.WaitReply());
    EXPECT_EQ(K.State, KS::ksTimeout);
    EXPECT_GE(Clock.TickCount(), 5000u);
    // The wait moves the clock in steps and may overshoot, so these tests allow up to a second
    // more.
    EXPECT_LT(Clock.TickCount(), 5000u + 1000u);
}

// The timeout is the wait for the answer, counted from when the packet has
// left the line at the port's speed and character size: a long packet at
// 1200 bps takes longer to go out than the whole timeout.
TEST_F(WaitReplyTest, TimeoutCountsFromWhenThePacketHasLeft)
{
    struct Row {
        const char *Name;
        // 921600 does not fit in 16 bits, so that speed is given by its code. The other rows use
        // the plain number.
        uint16_t BaudRate;
        uint8_t DataBits, Parity, StopBits;
        uint16_t Field;  // the frame is 6 bytes more
        uint32_t LineMs; // the frame's time on the line
    };
    // 984 + 6 = 990 characters of 10 bits at 1200 bps take just over 8250 ms. The figures fit a
    // character time rounded up to whole microseconds and a total rounded up to whole
    // milliseconds: 990 * 8334 us gives 8251. Start, parity and stop bits count too: 7E1 is 10
    // bits and 8N2 is 11, so 6 * 220000 us gives 1320.
    const Row Rows[] = {
        {"long_packet_1200_8n1", 1200, 8, NOPARITY, ONESTOPBIT, 984, 8251},
        {"long_packet_300_8n1", 300, 8, NOPARITY, ONESTOPBIT, 984, 33001},
        {"short_packet_2400_7e1", 2400, 7, EVENPARITY, ONESTOPBIT, 84, 376},
        {"ack_50_8n2", 50, 8, NOPARITY, TWOSTOPBITS, 0, 1320},
        {"long_packet_921600", NUXKERM_CBR_921600, 8, NOPARITY, ONESTOPBIT, 984, 11},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        TSerivo Port;
        Port.SetBaudRate(R.BaudRate);
        Port.SetDataBits(R.DataBits);
        Port.SetParity(R.Parity);
        Port.SetStopBits(R.StopBits);
        // A new engine for each row, hiding the fixture's, so no line time is carried over from
        // the row before.
        TKermit K;
        K.Comm = &Port;
        // The frames go nowhere. The port is there for its speed and character size, from which
        // the line time is worked out.
        K.SetFrameWriter([](const uint8_t *, uint16_t) {});
        const Bytes Field(R.Field, 'x');
        const uint32_t Start = Clock.TickCount();
        K.SendPacket(5, 'D', Field.data(), R.Field);
        EXPECT_EQ(K.UntilLineFree(), R.LineMs);
        EXPECT_FALSE(K.WaitReply());
        EXPECT_EQ(K.State, KS::ksTimeout);
        // The 5000 ms start when the line is free. Counted from the write, the rows at 1200 and
        // 300 bps would time out with the packet still going out.
        EXPECT_GE(Clock.TickCount() - Start, R.LineMs + 5000u);
        EXPECT_LT(Clock.TickCount() - Start, R.LineMs + 5000u + 1000u);
    }
}

// A frame written while the line still carries the one before waits its turn.
TEST_F(WaitReplyTest, FramesWrittenTogetherLeaveOneAfterTheOther)
{
    TSerivo Port;
    Port.SetBaudRate(1200);
    K.Comm = &Port;
    K.SetFrameWriter([](const uint8_t *, uint16_t) {});
    K.SendPacket(1, 'Y', nullptr, 0);
    K.SendPacket(1, 'Y', nullptr, 0);
    // An empty frame is 6 characters, 51 ms at 1200 bps after rounding up. The second is added to
    // the end of the first, which gives 102.
    EXPECT_EQ(K.UntilLineFree(), 2 * 51u);
    Clock.Advance(60);
    EXPECT_EQ(K.UntilLineFree(), 2 * 51u - 60u);
    Clock.Advance(100);
    // 160 ms have passed, more than the 102 needed. The result stops at zero, where an unsigned
    // difference would wrap to a huge wait.
    EXPECT_EQ(K.UntilLineFree(), 0u);
}

TEST_F(WaitReplyTest, AckEndsTheWait)
{
    // This is 4096 ms before the wrap, so the 5000 ms deadline falls at tick 904. Comparing raw
    // tick values would take it for long past and end the wait at once.
    Clock.SetNow(0xFFFFF000u); // the tick count wraps meanwhile
    // WaitReply does not return until the wait is over, so the answer is posted and runs from the
    // messages it processes.
    PostToMain([&] { Feed(K, MakeFrame(0, 'Y', {})); });
    EXPECT_TRUE(K.WaitReply());
    EXPECT_EQ(K.State, KS::ksAck);
    EXPECT_LT(Clock.TickCount() - 0xFFFFF000u, 1000u);
}

TEST_F(WaitReplyTest, NakPausesASecond)
{
    uint32_t NakAt = 0;
    // The packet event marks the arrival, so the pause is measured from the NAK and not from the
    // start of the wait.
    K.OnPacket = [&](TKermit *, uint8_t, char, const uint8_t *, uint16_t) { NakAt = Clock.TickCount(); };
    PostToMain([&] { Feed(K, MakeFrame(0, 'N', {})); });
    EXPECT_FALSE(K.WaitReply());
    EXPECT_EQ(K.State, KS::ksNak);
    EXPECT_GE(Clock.TickCount() - NakAt, 1000u);
    EXPECT_LT(Clock.TickCount() - NakAt, 1000u + 1000u);
}

// What the face shows while a packet goes unanswered: each wait that ends
// in a timeout or a NAK of the packet counts, until the peer's answer moves
// the transfer on.
TEST_F(WaitReplyTest, UnansweredWaitsCountUntilTheAnswer)
{
    // Without Sending and SendSeq there would be no packet 5 for the answers below to match.
    K.Sending = true;
    K.SendSeq = 5;
    EXPECT_FALSE(K.WaitReply());
    EXPECT_EQ(K.UnansweredWaits, 1u) << "a timeout";
    PostToMain([&] { Feed(K, MakeFrame(5, 'N', {})); });
    EXPECT_FALSE(K.WaitReply());
    EXPECT_EQ(K.UnansweredWaits, 2u) << "a NAK of the packet";
    PostToMain([&] { Feed(K, MakeFrame(4, 'Y', {})); });
    // An ACK of any number ends the wait, so this one neither times out nor counts. It does not
    // clear the count either, since it answers packet 4.
    K.WaitReply();
    EXPECT_EQ(K.UnansweredWaits, 2u) << "a stale ACK answers nothing";
    const uint32_t Answered = Clock.TickCount();
    PostToMain([&] { Feed(K, MakeFrame(5, 'Y', {})); });
    EXPECT_TRUE(K.WaitReply());
    EXPECT_EQ(K.UnansweredWaits, 0u);
    // Answered was read before the wait, so the step recorded must come from this ACK and not from
    // an earlier one.
    EXPECT_GE(K.LastAdvanceTick, Answered);
}

// Outside a wait, Abort in server mode leaves the state alone. A wait in progress must still end
// at once, with ksStopped, and not run on to the timeout.
TEST_F(WaitReplyTest, AbortEndsTheWaitEvenInServerMode)
{
    Replies R(K);
    K.ServerMode = true;
    PostToMain([&] { K.Abort(); });
    EXPECT_FALSE(K.WaitReply());
    EXPECT_EQ(K.State, KS::ksStopped);
    EXPECT_EQ(R.Summary(), "B0");
    EXPECT_LT(Clock.TickCount(), 1000u);
}

// SendNak called during a wait ends it as a NAK from the peer would, with ksNak and the same pause
// of a second.
TEST_F(WaitReplyTest, RetryNaksAndPauses)
{
    PostToMain([&] { K.SendNak(); });
    const uint32_t Start = Clock.TickCount();
    EXPECT_FALSE(K.WaitReply());
    EXPECT_EQ(K.State, KS::ksNak);
    EXPECT_GE(Clock.TickCount() - Start, 1000u);
}

// --- Finish -----------------------------------------------------------------

TEST_F(WaitReplyTest, FinishEndsOnAnAckOfAnyNumber)
{
    testing::ReceiverPeer Peer;
    Peer.Hook = [](const testing::PeerFrame &, std::vector<Bytes> &Out) {
        // The 'G' carries number 0 and the answer 17, yet one FINISH is enough: the number of the
        // ACK is not compared.
        Out = {MakeFrame(17, 'Y', ToBytes("Goodbye"))};
    };
    testing::WirePeer Wire(K, Peer);
    K.Finish();
    EXPECT_EQ(Peer.Types(), "G");
    ASSERT_EQ(Peer.Seen.size(), 1u);
    EXPECT_EQ(Peer.Seen[0].Seq, 0);
    EXPECT_EQ(Peer.Seen[0].Data, ToBytes("F"));
    EXPECT_EQ(K.State, KS::ksAck);
}

TEST_F(WaitReplyTest, FinishRepeatsUntilAnswered)
{
    const Bytes Server = testing::SendInitSaying('C');
    // The peer must have said it is a server. To one that says nothing a single FINISH would go
    // out, and the repeats below would not happen.
    K.DecodeParams(Server.data(), static_cast<uint8_t>(Server.size()));
    testing::ReceiverPeer Peer;
    Peer.Hook = [&](const testing::PeerFrame &, std::vector<Bytes> &Out) {
        Out.clear(); // the first one goes unanswered
        // The hook runs after the frame is added to Seen, so size 2 means the second FINISH is
        // being answered.
        if (Peer.Seen.size() == 2)
            Out.push_back(MakeFrame(0, 'N', {}));
        if (Peer.Seen.size() == 3)
            Out.push_back(MakeFrame(0, 'Y', {}));
    };
    testing::WirePeer Wire(K, Peer);
    K.Finish();
    EXPECT_EQ(Peer.Types(), "GGG");
    // The silence costs the 5000 ms timeout and the NAK its pause of 1000 ms. The ACK to the third
    // FINISH ends it.
    EXPECT_GE(Clock.TickCount(), 5000u + 1000u);
}

// FINISH goes only to a peer that can be a server. One whose Send-Init
// says it is a plain receiver gets none; one that says nothing gets one,
// and its silence ends the FINISH after one timeout, quietly.
TEST_F(WaitReplyTest, FinishGoesToAServerOnly)
{
    struct Row {
        const char *Name;
        Bytes PeerInit;
        const char *Sent;
        bool Timeout;
    };
    // Receivers that name themselves get nothing and cost no time. The silent peer gets one 'G'
    // and one timeout, and the server a second 'G' after the first goes unanswered.
    const Row Rows[] = {
        {"plain_receiver", testing::SendInitSaying('B'), "", false},
        {"gkermit_receiver", testing::SendInitSaying('N'), "", false},
        {"says_nothing", testing::SendInitField(), "G", true},
        {"server", testing::SendInitSaying('C'), "GG", true},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        // One engine serves all rows, so each Send-Init must replace what the one before said.
        // Otherwise the silent peer would still pass for the receiver of the row above it.
        K.DecodeParams(R.PeerInit.data(), static_cast<uint8_t>(R.PeerInit.size()));
        testing::ReceiverPeer Peer;
        // Silent, but a server answers the second FINISH.
        Peer.Hook = [&](const testing::PeerFrame &, std::vector<Bytes> &Out) {
            Out.clear();
            if (Peer.Seen.size() == 2)
                Out.push_back(MakeFrame(0, 'Y', {}));
        };
        testing::WirePeer Wire(K, Peer);
        // The clock runs on from row to row, so the time is taken as a difference.
        const uint32_t Start = Clock.TickCount();
        K.Finish();
        EXPECT_EQ(Peer.Types(), R.Sent);
        EXPECT_EQ(Clock.TickCount() - Start >= 5000u, R.Timeout);
        // Giving up on a silent peer is a normal end and must not leave the engine marked as
        // aborted.
        EXPECT_FALSE(K.Aborted);
    }
}

// Outside server mode Abort itself sends nothing, so an empty list shows that Finish held back its
// 'G' as well.
TEST_F(WaitReplyTest, FinishAfterAbortSendsNothing)
{
    testing::ReceiverPeer Peer;
    testing::WirePeer Wire(K, Peer);
    K.Abort();
    K.Finish();
    EXPECT_EQ(Peer.Types(), "");
}

} // namespace
} // namespace nuxkerm
