// Sliding windows on the simulated clock: the engine as a sender (and as a
// server answering a GET) against a windowed peer that loses what each case
// says, and as a receiver fed windowed packets with gaps, out of order and
// across the wrap of the sequence numbers. Every file must arrive byte for
// byte, and only what was lost may be sent again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/clock.h"
#include "app/pump.h"
#include "kermit/kermit.h"
#include "peer.h"
#include "serial/serivo.h"
#include "slow_link.h"
#include "work_dir.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::EncodeField;
using testing::MakeFrame;
using testing::PeerFrame;
using testing::ToBytes;

// Letters only, so that every byte goes as it is and a packet's data is
// what its field holds.
Bytes Letters(size_t N)
{
    Bytes B(N);
    for (size_t I = 0; I < N; ++I)
        B[I] = static_cast<uint8_t>('a' + (I * 7 + I / 977) % 26);
    return B;
}

// 70 packets of data: their numbers run 2..63 and on through 0..7, so that
// a window spans the wrap. The peer asks for the one-character check and
// offers long packets of 990: each field holds 981 letters.
constexpr size_t kFieldLetters = 981;
constexpr size_t kDataPackets = 70;
const Bytes kContent = Letters(kFieldLetters * kDataPackets - 100);

// Packet I of the file's data (0 is the first, numbered 2), as it goes.
Bytes Field(size_t I)
{
    const size_t From = I * kFieldLetters;
    const size_t To = std::min(kContent.size(), From + kFieldLetters);
    return Bytes(kContent.begin() + static_cast<std::ptrdiff_t>(From), kContent.begin() + static_cast<std::ptrdiff_t>(To));
}

uint8_t SeqOf(size_t Packet) { return static_cast<uint8_t>((Packet + 2) % 64); }

// Takes one of Packets when F carries it: true when F was one of them.
bool TakeOne(std::multiset<size_t> &Packets, const PeerFrame &F)
{
    if (F.Type != 'D')
        return false;
    for (auto It = Packets.begin(); It != Packets.end(); ++It)
        if (F.Data == Field(*It)) {
            Packets.erase(It);
            return true;
        }
    return false;
}

struct SendLoss {
    const char *Name;
    uint8_t PeerWindow;
    // Data packets lost on their way to the peer, each as often as it is
    // listed, and packets whose ACK is lost on its way back.
    std::vector<size_t> LostData;
    std::vector<size_t> LostAcks;
    size_t Resent;     // data packets sent more than once, in all
    uint32_t Timeouts; // reply timeouts it takes to find the loss
};

// Packets 60..63 are numbered 62, 63, 0 and 1.
const SendLoss kSendLosses[] = {
    {"nothing_lost", 30, {}, {}, 0, 0},
    {"one_packet", 30, {3}, {}, 1, 0},
    {"several_in_a_window", 30, {3, 7, 8, 18}, {}, 4, 0},
    {"the_window_edge_at_the_wrap", 30, {60, 61, 62, 63}, {}, 4, 0},
    {"an_ack", 30, {}, {5}, 1, 1},
    {"the_last_packet", 30, {kDataPackets - 1}, {}, 1, 1},
    // Nothing comes behind them to show they are missing: one timeout, then
    // each goes again as the one before it is acknowledged.
    {"the_last_ten_packets", 30, {60, 61, 62, 63, 64, 65, 66, 67, 68, 69}, {}, 10, 1},
    // The packets sent after the resend are acknowledged while it is not:
    // it goes a third time at once, with no timeout.
    {"a_packet_and_its_resend", 30, {3, 3}, {}, 2, 0},
    {"a_smaller_window_at_the_peer", 8, {3, 38}, {}, 2, 0},
};

// The engine on the simulated clock in a directory of its own, and a peer
// that takes a window of 30 (the tests with a table set their own).
template <class Base = ::testing::Test>
class WindowFixture : public Base {
protected:
    explicit WindowFixture(uint32_t IdleStepMs = 20) : Clock{IdleStepMs, 1}
    {
        Peer.Window = 30;
        Peer.SendInit = testing::WindowedSendInitField(30);
    }

    app::SimulatedClock Clock;
    app::ScopedClock Use{Clock};
    testing::WorkDir Dir;
    TKermit K;
    testing::ReceiverPeer Peer;
};
using WindowTest = WindowFixture<>;

// A frame whose length cannot be, right in front of the ACK of packet 4 in
// the same read: the ACKs behind it are read on (under a window nothing
// queued is thrown away with a damaged frame), and nothing goes again.
TEST_F(WindowTest, AckBehindADamagedHeaderIsRead)
{
    Peer.Hook = [](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Data != Field(4) || Out.empty())
            return;
        Bytes Garbled = {1, '!', ' ', 'Y'};
        Garbled.insert(Garbled.end(), Out.back().begin(), Out.back().end());
        Out.back() = Garbled;
    };
    testing::WriteAll("data.txt", kContent);
    testing::WirePeer Wire(K, Peer);
    ASSERT_TRUE(K.SendFile("data.txt"));
    EXPECT_EQ(Peer.File, kContent);
    EXPECT_LE(Peer.Count('D'), kDataPackets + 1) << "at most the oldest again, for the damaged reply";
    EXPECT_LT(Clock.TickCount(), 5000u + 1000u) << "no reply timeout";
}

// A damaged reply to a packet sent one at a time under a window (the file
// header, the end of file, the Break) is a reply to that packet, not a late
// answer to the window's data: the packet goes again at once, with no reply
// timeout.
class DamagedReplyTest : public WindowFixture<::testing::TestWithParam<char>> {};

TEST_P(DamagedReplyTest, BringsThePacketAgainAtOnce)
{
    const char Type = GetParam();
    std::optional<uint32_t> FirstAt, SecondAt;
    Peer.Hook = [&](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Type != Type || Out.empty())
            return;
        if (FirstAt) {
            SecondAt = SecondAt.value_or(Clock.TickCount());
            return;
        }
        FirstAt = Clock.TickCount();
        Out.back()[4] = static_cast<uint8_t>(Out.back()[4] == '!' ? '"' : '!'); // the check
    };
    testing::WriteAll("data.txt", kContent);
    testing::WirePeer Wire(K, Peer);
    ASSERT_TRUE(K.SendFile("data.txt"));
    EXPECT_EQ(Peer.File, kContent);
    ASSERT_TRUE(FirstAt && SecondAt);
    EXPECT_LT(*SecondAt - *FirstAt, 1000u) << "no reply timeout";
    EXPECT_EQ(Peer.Count(Type), 2u);
}

INSTANTIATE_TEST_SUITE_P(Types, DamagedReplyTest, ::testing::Values('F', 'Z', 'B'),
                         [](const auto &Info) { return std::string(1, Info.param); });

// Answers to the window's packets that come after the window has emptied
// (copies of them sent more than once are answered more than once) are
// waited through: the end of the file goes once, whether they are ACKs or
// NAKs.
class LateAnswerTest : public WindowFixture<::testing::TestWithParam<char>> {};

TEST_P(LateAnswerTest, DoesNotBringTheEndOfFileAgain)
{
    const char Late = GetParam();
    // The late answer comes alone; the Z's own ACK follows in a read of its
    // own (a few real milliseconds on: the simulated wait for it is far
    // longer).
    std::thread Behind;
    Peer.Hook = [this, Late, &Behind](const PeerFrame &F, std::vector<Bytes> &Out) {
        if (F.Type != 'Z' || Out.empty() || Behind.joinable())
            return;
        Behind = std::thread([this, Ack = Out.back()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            testing::PostToMain([this, Ack] { K.QueueChunk(Ack.data(), static_cast<uint16_t>(Ack.size())); });
        });
        Out = {MakeFrame(SeqOf(kDataPackets - 1), Late, {})};
    };
    testing::WriteAll("data.txt", kContent);
    testing::WirePeer Wire(K, Peer);
    const bool Sent = K.SendFile("data.txt");
    if (Behind.joinable())
        Behind.join();
    ASSERT_TRUE(Sent);
    EXPECT_EQ(Peer.File, kContent);
    EXPECT_EQ(Peer.Count('Z'), 1u);
    EXPECT_EQ(Peer.Types().substr(Peer.Types().size() - 2), "ZB");
}

INSTANTIATE_TEST_SUITE_P(AcksAndNaks, LateAnswerTest, ::testing::Values('Y', 'N'),
                         [](const auto &Info) { return std::string(Info.param == 'Y' ? "acks" : "naks"); });

class WindowSendTest : public WindowFixture<::testing::TestWithParam<SendLoss>> {
protected:
    void SetUp() override
    {
        const SendLoss &C = GetParam();
        Peer.Window = C.PeerWindow;
        Peer.SendInit = testing::WindowedSendInitField(C.PeerWindow);
        std::multiset<size_t> Data(C.LostData.begin(), C.LostData.end());
        Peer.Lose = [Data](const PeerFrame &F) mutable { return TakeOne(Data, F); };
        std::multiset<size_t> Acks(C.LostAcks.begin(), C.LostAcks.end());
        Peer.Hook = [this, Acks](const PeerFrame &F, std::vector<Bytes> &Out) mutable {
            if (F.Type == 'Z' && !ZAt)
                ZAt = Clock.TickCount();
            if (TakeOne(Acks, F))
                Out.clear();
        };
    }

    // Data packets the peer saw, each number counted as often as it came.
    size_t DataSent() const { return Peer.Count('D'); }

    std::optional<uint32_t> ZAt;
};

// Only the packets lost go again, a NAK brings its packet at once (no
// pause), and the window never runs further ahead than the peer allows (a
// packet beyond it would be dropped and the file come short).
TEST_P(WindowSendTest, FileArrivesWithOnlyTheLostPacketsSentAgain)
{
    const SendLoss &C = GetParam();
    testing::WriteAll("data.txt", kContent);
    testing::WirePeer Wire(K, Peer);
    EXPECT_TRUE(K.SendFile("data.txt"));
    EXPECT_EQ(Peer.File, kContent);
    EXPECT_EQ(DataSent(), kDataPackets + C.Resent);
    EXPECT_EQ(Peer.Types().substr(0, 3), "SFD");
    EXPECT_EQ(Peer.Types().substr(Peer.Types().size() - 2), "ZB");
    ASSERT_TRUE(ZAt.has_value());
    EXPECT_GE(*ZAt, C.Timeouts * 5000u) << "found by the reply timer";
    EXPECT_LT(*ZAt, C.Timeouts * 5000u + 1000u) << "no other timeout, and no NAK pause";
    EXPECT_EQ(K.Window, 1) << "the next transaction starts stop-and-wait";
}

INSTANTIATE_TEST_SUITE_P(Losses, WindowSendTest, ::testing::ValuesIn(kSendLosses),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A line that damages each byte of a data packet with a chance of 1e-3 (bit
// errors 1e-4, ten bits a byte), from a seeded generator: a packet is lost
// with a chance that grows with its length, as it is on a real line.
struct DamagedSpell {
    const char *Name;
    // Data frames the peer sees before the line turns clean; 0: never.
    size_t DamagedFrames;
    size_t Bytes;
    uint8_t PeerWindow;
    // A field of at most a quarter of the peer's length is among the first
    // this many data frames; 0: no such bound.
    size_t QuarterBy;
};

const DamagedSpell kDamagedSpells[] = {
    {"bit_errors_throughout", 0, 40000, 30, 0},
    // The climb back from a deep cut takes a few dozen packets per step
    // when the window runs 30 ahead.
    {"a_damaged_spell_then_clean", 80, 160000, 30, 0},
    // With few packets out ahead the length falls as soon as the first ones
    // show the damage.
    {"bit_errors_from_the_first_packets", 0, 40000, 8, 20},
};

// Each packet lost twice costs a reply timeout: the idle turns of the
// simulated clock are longer, so that these cost little real time.
class WindowDamageTest : public WindowFixture<::testing::TestWithParam<DamagedSpell>> {
protected:
    WindowDamageTest() : WindowFixture(100) {}
};

// Packets built after the line has damaged many come out shorter, the ones
// out already go again as they were, and the length grows back on a clean
// line, never beyond the peer's: the file arrives byte for byte.
TEST_P(WindowDamageTest, PacketsShrinkAndTheFileArrives)
{
    const DamagedSpell &C = GetParam();
    const Bytes Content = Letters(C.Bytes);
    Peer.Window = C.PeerWindow;
    Peer.SendInit = testing::WindowedSendInitField(C.PeerWindow);
    uint64_t Rng = 88172645463325252ull;
    size_t Frames = 0;
    Peer.Lose = [&](const PeerFrame &F) {
        if (F.Type != 'D' || (C.DamagedFrames != 0 && ++Frames > C.DamagedFrames))
            return false;
        Rng ^= Rng << 13;
        Rng ^= Rng >> 7;
        Rng ^= Rng << 17;
        const double Draw = static_cast<double>(Rng >> 11) / 9007199254740992.0;
        return Draw < 1 - std::pow(0.999, static_cast<double>(F.Data.size() + 10));
    };
    testing::WriteAll("data.txt", Content);
    testing::WirePeer Wire(K, Peer);
    ASSERT_TRUE(K.SendFile("data.txt"));
    EXPECT_EQ(Peer.File, Content);

    // A packet sent again as something else would have left the file wrong.
    std::vector<size_t> Lengths;
    for (const PeerFrame &F : Peer.Seen)
        if (F.Type == 'D')
            Lengths.push_back(F.Data.size());
    ASSERT_GT(Lengths.size(), 40u);
    const size_t Shortest = *std::min_element(Lengths.begin(), Lengths.end() - 1);
    EXPECT_LE(Shortest, kFieldLetters / 2) << "the packets shrank";
    EXPECT_LE(*std::max_element(Lengths.begin(), Lengths.end()), kFieldLetters) << "within the peer's length";
    if (C.QuarterBy != 0) {
        ASSERT_GT(Lengths.size(), C.QuarterBy);
        EXPECT_LE(*std::min_element(Lengths.begin(), Lengths.begin() + static_cast<std::ptrdiff_t>(C.QuarterBy)),
                  kFieldLetters / 4)
            << "fallen far at once";
    }
    if (C.DamagedFrames != 0) {
        // The last ten before the last one (which holds what is left).
        const std::vector<size_t> Tail(Lengths.end() - 11, Lengths.end() - 1);
        EXPECT_EQ(Tail, std::vector<size_t>(10, kFieldLetters)) << "grown back on the clean line";
    }
}

INSTANTIATE_TEST_SUITE_P(Spells, WindowDamageTest, ::testing::ValuesIn(kDamagedSpells),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// On a line at 38400, to a peer that acknowledges in order only and NAKs
// a frame it could not read by the number it guesses for it (as C-Kermit
// does): packets 3 and 5 come damaged twice. Their first sendings are NAKed
// by their own numbers, their second ones by a number not sent yet; each
// such NAK brings again the packet sent again longest ago, so that each of
// the two goes three times and nothing else goes twice. Taken for the
// oldest, the second such NAK brought packet 3 a fourth time.
TEST(WindowStrayNakTest, BringsThePacketSentAgainLongestAgo)
{
    testing::WorkDir Dir;
    TSerivo Port;
    TKermit K;
    testing::ReceiverPeer Peer;
    testing::SlowLink Link{K, Peer, 38400, 600'000};
    app::ScopedClock Use{Link};
    Port.SetBaudRate(38400);
    K.Comm = &Port;
    Peer.Window = 30;
    Peer.SendInit = testing::WindowedSendInitField(30);
    Peer.AcksInOrder = true;
    std::multiset<size_t> Damaged{3, 3, 5, 5};
    Peer.Damage = [&Damaged](const PeerFrame &F) { return TakeOne(Damaged, F); };
    testing::WriteAll("data.txt", kContent);
    ASSERT_TRUE(K.SendFile("data.txt"));
    EXPECT_EQ(Peer.File, kContent);
    std::map<size_t, int> Sendings;
    for (const PeerFrame &F : Peer.Seen)
        for (size_t I = 0; I < kDataPackets; ++I)
            if (F.Type == 'D' && F.Data == Field(I))
                ++Sendings[I];
    for (size_t I = 0; I < kDataPackets; ++I)
        EXPECT_EQ(Sendings[I], I == 3 || I == 5 ? 3 : 1) << "packet " << I;
}

// Before its window has filled the sender waits for nothing: the first
// window goes out in one burst, before any ACK is read.
TEST_F(WindowTest, FillsTheWindowBeforeReadingAnyAck)
{
    testing::WriteAll("data.txt", kContent);
    std::optional<size_t> OutBeforeFirstAck;
    K.OnPacket = [&](TKermit *, uint8_t Seq, char Type, const uint8_t *, uint16_t) {
        if (Type == 'Y' && Seq == 2 && !OutBeforeFirstAck)
            OutBeforeFirstAck = Peer.Count('D');
    };
    testing::WirePeer Wire(K, Peer);
    ASSERT_TRUE(K.SendFile("data.txt"));
    EXPECT_EQ(OutBeforeFirstAck, std::optional<size_t>(30));
}

// Serving a GET, the engine sends with the window the client's answer to
// its Send-Init agrees on, and repeats a lost packet when it is NAKed.
TEST_F(WindowTest, GetIsServedWithTheClientsWindow)
{
    K.ServerMode = true;
    bool Lost = false;
    Peer.Lose = [&Lost](const PeerFrame &F) { return F.Data == Field(7) && !std::exchange(Lost, true); };
    testing::WriteAll("asked.txt", kContent);
    testing::WirePeer Wire(K, Peer);
    const Bytes R = MakeFrame(0, 'R', EncodeField(ToBytes("asked.txt")));
    K.QueueChunk(R.data(), static_cast<uint16_t>(R.size()));
    const uint32_t Start = Clock.TickCount();
    while (K.ServingSend && Clock.TickCount() - Start < 60000)
        app::ProcessMessages();
    EXPECT_FALSE(K.ServingSend);
    EXPECT_EQ(Peer.File, kContent);
    EXPECT_EQ(Peer.Count('D'), kDataPackets + 1);
    EXPECT_EQ(Peer.Types().back(), 'B');
}

// --- receiving ----------------------------------------------------------

struct ReceiveOrder {
    const char *Name;
    // The data packets (0 is the first, numbered 2) in the order they come;
    // any left out are lost and come when the engine NAKs them, or at the
    // end as a sender's timeout would bring them.
    std::vector<size_t> Arrivals;
    // Packets that come a second time right after the one listed: the
    // engine's ACK of it was lost.
    std::set<size_t> Repeated;
    bool Naks; // a packet comes ahead of its turn, and the ones it passed are NAKed
};

std::vector<size_t> AllBut(std::set<size_t> Lost, size_t N = kDataPackets)
{
    std::vector<size_t> V;
    for (size_t I = 0; I < N; ++I)
        if (!Lost.count(I))
            V.push_back(I);
    return V;
}

std::vector<size_t> Swapped(std::vector<size_t> V, size_t A, size_t B)
{
    std::swap(V[A], V[B]);
    return V;
}

const ReceiveOrder kReceiveOrders[] = {
    {"in_order", AllBut({}), {}, false},
    {"one_lost", AllBut({3}), {}, true},
    {"several_lost_in_a_window", AllBut({3, 4, 9, 25}), {}, true},
    {"the_window_edge_at_the_wrap", AllBut({60, 61, 62, 63}), {}, true},
    {"out_of_order", Swapped(Swapped(AllBut({}), 10, 14), 61, 62), {}, true},
    {"acks_lost", AllBut({}), {5, 61}, false},
    {"the_last_lost", AllBut({kDataPackets - 1}), {}, false},
};

class WindowReceiveTest : public ::testing::TestWithParam<ReceiveOrder> {
protected:
    void SetUp() override
    {
        K.ServerMode = true;
        K.SetFrameWriter([this](const uint8_t *F, uint16_t N) {
            for (auto &P : Parser.Feed(F, N))
                Out.push_back(std::move(P));
        });
    }

    void Feed(const Bytes &Frame) { K.QueueChunk(Frame.data(), static_cast<uint16_t>(Frame.size())); }
    static Bytes DataFrame(size_t Packet) { return MakeFrame(SeqOf(Packet), 'D', Field(Packet)); }

    app::SimulatedClock Clock{20, 1};
    app::ScopedClock Use{Clock};
    testing::WorkDir Dir;
    TKermit K;
    testing::FrameParser Parser;
    std::vector<PeerFrame> Out;
};

TEST_P(WindowReceiveTest, FileIsWrittenInOrderAndOnlyTheMissingAreAskedFor)
{
    const ReceiveOrder &C = GetParam();
    Feed(MakeFrame(0, 'S', testing::WindowedSendInitField(30)));
    ASSERT_EQ(Out.size(), 1u);
    EXPECT_EQ(Out[0].Type, 'Y');
    ASSERT_GT(Out[0].Data.size(), 10u);
    EXPECT_EQ(Out[0].Data[10], 30 + 32) << "the window agreed";
    Feed(MakeFrame(1, 'F', EncodeField(ToBytes("got.txt"))));
    Out.clear();

    // A NAK names the lowest packet of its number that has not come; one
    // that names none asked for what had come already.
    std::set<size_t> Came;
    std::vector<uint8_t> Naked;
    int NakedNeedlessly = 0;
    auto TakeNaks = [&] {
        std::vector<size_t> Asked;
        for (const PeerFrame &F : Out) {
            if (F.Type != 'N')
                continue;
            Naked.push_back(F.Seq);
            size_t I = 0;
            while (I < kDataPackets && (SeqOf(I) != F.Seq || Came.count(I)))
                ++I;
            if (I < kDataPackets && std::find(Asked.begin(), Asked.end(), I) == Asked.end())
                Asked.push_back(I);
            else
                ++NakedNeedlessly;
        }
        return Asked;
    };
    std::map<uint8_t, int> Acks;
    auto CountAcks = [&] {
        for (const PeerFrame &F : Out)
            if (F.Type == 'Y')
                ++Acks[F.Seq];
        Out.clear();
    };
    // A sender answers a NAK with the packet it names, in between the
    // packets it had still to send.
    auto Deliver = [&](size_t Packet) {
        Feed(DataFrame(Packet));
        Came.insert(Packet);
        if (C.Repeated.count(Packet))
            Feed(DataFrame(Packet));
        const std::vector<size_t> Asked = TakeNaks();
        CountAcks();
        return Asked;
    };
    std::vector<size_t> Queue(C.Arrivals.begin(), C.Arrivals.end());
    for (size_t I = 0; I < Queue.size(); ++I) {
        if (Came.count(Queue[I]))
            continue;
        const std::vector<size_t> Asked = Deliver(Queue[I]);
        Queue.insert(Queue.begin() + static_cast<std::ptrdiff_t>(I) + 1, Asked.begin(), Asked.end());
    }
    // What no NAK asked for comes when the sender's timer runs out.
    for (size_t I = 0; I < kDataPackets; ++I)
        if (!Came.count(I))
            Deliver(I);
    Feed(MakeFrame(SeqOf(kDataPackets), 'Z', {}));
    Feed(MakeFrame(SeqOf(kDataPackets + 1), 'B', {}));
    CountAcks();

    EXPECT_EQ(testing::ReadAll("got.txt"), kContent);
    // Packets 0..5 and 62..67 share their numbers.
    std::map<uint8_t, int> Expected;
    for (size_t I = 0; I < kDataPackets; ++I)
        Expected[SeqOf(I)] += 1 + (C.Repeated.count(I) ? 1 : 0);
    ++Expected[SeqOf(kDataPackets)];     // the end of file
    ++Expected[SeqOf(kDataPackets + 1)]; // the Break
    EXPECT_EQ(Acks, Expected) << "each packet acknowledged, a repeat again";
    EXPECT_EQ(NakedNeedlessly, 0) << "a packet NAKed twice, or after it came";
    EXPECT_EQ(!Naked.empty(), C.Naks) << "NAKs only where a packet came ahead of its turn";
}

INSTANTIATE_TEST_SUITE_P(Orders, WindowReceiveTest, ::testing::ValuesIn(kReceiveOrders),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Before any window is agreed (a client waiting on its FINISH, say) the
// receiver's window holds nothing: a packet taken from it would be read
// from a slot that does not exist.
TEST(ReceiveWindowTest, HoldsNothingBeforeItIsSetUp)
{
    TReceiveWindow Fresh;
    uint8_t Data[8] = {};
    char Type = 0;
    uint16_t Len = 0;
    for (uint8_t Seq = 0; Seq < 64; ++Seq) {
        EXPECT_FALSE(Fresh.Holds(Seq)) << int(Seq);
        EXPECT_FALSE(Fresh.Take(Seq, Type, Data, Len)) << int(Seq);
    }
}

} // namespace
} // namespace nuxkerm
