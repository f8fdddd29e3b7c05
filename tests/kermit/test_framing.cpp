// Frames out (SendPacket) and packets in (the receive queue and ReadPacket).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>

#include "kermit/chars.h"
#include "kermit/kermit.h"
#include "peer.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::MakeFrame;
using testing::ToBytes;

// Everything the engine writes, frame after frame.
struct Capture {
    explicit Capture(TKermit &K)
    {
        K.SetFrameWriter([this](const uint8_t *F, uint16_t N) { Out.insert(Out.end(), F, F + N); });
    }
    Bytes Out;
};

Bytes Filled(size_t N, uint8_t B = 'x') { return Bytes(N, B); }

struct SendCase {
    const char *Name;
    uint8_t Seq;
    char Type;
    Bytes Data;
    uint8_t PadCount;
    Bytes Expect;
};

class SendPacketTest : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendPacketTest, WritesFrame)
{
    const SendCase &C = GetParam();
    TKermit K;
    Capture W(K);
    K.RemoteParams.PadCount = C.PadCount;
    K.SendPacket(C.Seq, C.Type, C.Data.data(), static_cast<uint16_t>(C.Data.size()));
    EXPECT_EQ(W.Out, C.Expect);
    if (C.PadCount == 0) {
        EXPECT_EQ(MakeFrame(C.Seq, C.Type, C.Data), C.Expect) << "the test peer frames alike";
    }
}

Bytes Concat(Bytes A, const Bytes &B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// LEN '~' and the block check over 91 'x' bytes: S = 126+32+68+91*120.
Bytes Frame91()
{
    Bytes F = Concat({1, 126, 32, 68}, Filled(91));
    uint8_t S = 0;
    for (size_t I = 1; I < F.size(); ++I)
        S = static_cast<uint8_t>(S + F[I]);
    F.push_back(BlockCheck(S));
    F.push_back(13);
    return F;
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, SendPacketTest,
    ::testing::Values(SendCase{"empty_ack_seq0", 0, 'Y', {}, 0, {1, 35, 32, 89, 62, 13}},
                      SendCase{"data_Hi_seq1", 1, 'D', ToBytes("Hi"), 0, {1, 37, 33, 68, 72, 105, 91, 13}},
                      SendCase{"two_pads_ahead", 1, 'D', ToBytes("Hi"), 2, {0, 0, 1, 37, 33, 68, 72, 105, 91, 13}},
                      SendCase{"len91_is_tilde", 0, 'D', Filled(91), 0, Frame91()}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(SendPacket, FieldAbove91WritesLenSpace)
{
    TKermit K;
    Capture W(K);
    const Bytes Data = Filled(92);
    K.SendPacket(0, 'D', Data.data(), 92);
    ASSERT_EQ(W.Out.size(), 98u);
    EXPECT_EQ(W.Out[1], ' ');
}

// A hostile pad count beside the longest field: the frame stays within its
// buffer, the data whole, the pads shortened.
TEST(SendPacket, PadsGiveWayToFrameBuffer)
{
    TKermit K;
    Capture W(K);
    K.RemoteParams.PadCount = 255;
    const Bytes Data = Filled(1019);
    K.SendPacket(0, 'D', Data.data(), 1019);
    EXPECT_EQ(W.Out.size(), kFrameBufSize);
    EXPECT_EQ(W.Out[0], 1) << "no room left for pads";

    W.Out.clear();
    const Bytes Short = ToBytes("Hi");
    K.SendPacket(1, 'D', Short.data(), 2);
    EXPECT_EQ(W.Out.size(), 255u + 8u);
}

// --- receiving ---------------------------------------------------------

TEST(CommReceive, DeliveredCountOfARead)
{
    const std::pair<int16_t, uint16_t> Cases[] = {
        {0, 0}, {7, 7}, {1024, 1024}, {-7, 7}, {-1024, 1024}, {-32768, 1024}, {2000, 1024},
    };
    for (auto [Read, Count] : Cases)
        EXPECT_EQ(DeliveredCount(Read), Count) << "Read gave " << Read;
}

struct Got {
    uint8_t Seq;
    char Type;
    Bytes Data;
    bool operator==(const Got &) const = default;
};

void PrintTo(const Got &G, std::ostream *Os) { *Os << G.Type << int(G.Seq) << " +" << G.Data.size(); }

// What ReadPacket yields from Stream, and whether a NAK was given.
struct ReadResult {
    std::vector<Got> Packets;
    bool Nak = false;
};

ReadResult ReadAll(const Bytes &Stream)
{
    TKermit K;
    K.RxQueue.clear();
    TRxChunk C;
    C.Data = std::make_unique<uint8_t[]>(Stream.size() + 1);
    std::copy(Stream.begin(), Stream.end(), C.Data.get());
    C.Len = static_cast<uint16_t>(Stream.size());
    K.RxQueue.push_back(std::move(C));
    K.State = TKermitState::ksWaiting;
    ReadResult R;
    std::array<uint8_t, kPacketBufSize> Buf{};
    uint8_t Seq = 0;
    char Type = 0;
    uint16_t Len = 0;
    while (!K.RxQueue.empty()) {
        if (K.ReadPacket(Seq, Type, Buf.data(), Len))
            R.Packets.push_back({Seq, Type, Bytes(Buf.begin(), Buf.begin() + Len)});
        else if (K.State == TKermitState::ksNak)
            R.Nak = true;
        else if (!K.RxQueue.empty())
            break; // an incomplete packet stays queued
    }
    return R;
}

// A frame with its block check and CR computed over the given raw header and
// data (possibly wrong on purpose).
Bytes RawFrame(Bytes HeaderAndData)
{
    uint8_t S = 0;
    for (uint8_t B : HeaderAndData)
        S = static_cast<uint8_t>(S + B);
    Bytes F{1};
    F.insert(F.end(), HeaderAndData.begin(), HeaderAndData.end());
    F.push_back(BlockCheck(S));
    F.push_back(13);
    return F;
}

Bytes Mutate(Bytes F, size_t I, uint8_t V)
{
    F[I] = V;
    return F;
}

struct ReadCase {
    const char *Name;
    Bytes Stream;
    std::vector<Got> Expect;
    bool Nak;
};

class ReadPacketTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadPacketTest, Parses)
{
    const ReadCase &C = GetParam();
    const ReadResult R = ReadAll(C.Stream);
    EXPECT_EQ(R.Packets, C.Expect);
    EXPECT_EQ(R.Nak, C.Nak);
}

const Bytes kHi = MakeFrame(1, 'D', ToBytes("Hi"));
const Bytes kLong200 = MakeFrame(3, 'D', Filled(200, 'z'));

INSTANTIATE_TEST_SUITE_P(
    Frames, ReadPacketTest,
    ::testing::Values(
        ReadCase{"plain", kHi, {{1, 'D', ToBytes("Hi")}}, false},
        ReadCase{"noise_before_mark_dropped", Concat(ToBytes("xx\r\n"), kHi), {{1, 'D', ToBytes("Hi")}}, false},
        ReadCase{"mark_as_129", Mutate(kHi, 0, 129), {{1, 'D', ToBytes("Hi")}}, false},
        ReadCase{"wrong_check", Mutate(kHi, 6, kHi[6] + 1), {}, true},
        ReadCase{"wrong_check_drops_rest_of_queue", Concat(Mutate(kHi, 6, kHi[6] + 1), kHi), {}, true},
        ReadCase{"len_hash_empty_field", RawFrame({'#', ' ', 'Y'}), {{0, 'Y', {}}}, false},
        ReadCase{"len_bang_refused", RawFrame({'!', ' ', 'Y'}), {}, true},
        ReadCase{"len_quote_refused", RawFrame({'"', ' ', 'Y'}), {}, true},
        ReadCase{"len_control_refused", RawFrame({5, ' ', 'Y'}), {}, true},
        ReadCase{"seq_8bit_kept", RawFrame({'#', 200, 'Y'}), {{168, 'Y', {}}}, false},
        ReadCase{"long_200", kLong200, {{3, 'D', Filled(200, 'z')}}, false},
        // A damaged length is refused at once, not waited for.
        ReadCase{"long_header_check_wrong", Mutate(kLong200, 4, kLong200[4] + 1), {}, true},
        ReadCase{"long_above_1000_refused", MakeFrame(0, 'D', Filled(1001)), {}, true},
        ReadCase{"long_1000_taken", MakeFrame(0, 'D', Filled(1000)), {{0, 'D', Filled(1000)}}, false},
        ReadCase{"long_zero_length_refused", RawFrame({' ', ' ', 'D', ' ', ' ', BlockCheck(' ' + ' ' + 'D' + 64)}), {},
                 true},
        ReadCase{"two_in_a_row", Concat(kHi, MakeFrame(2, 'Z', {})), {{1, 'D', ToBytes("Hi")}, {2, 'Z', {}}}, false},
        // Noise with a MARK and a LEN that the bytes behind it cannot fill:
        // dropped up to the next MARK, so the packet there is not held up.
        ReadCase{"noise_frame_cut_short_by_a_mark", Concat(Bytes{1, 'Z', ' ', 'D', 'a', 'b'}, kHi),
                 {{1, 'D', ToBytes("Hi")}}, false},
        ReadCase{"noise_header_cut_short_by_a_mark", Concat(Bytes{1, 'Z'}, kHi), {{1, 'D', ToBytes("Hi")}}, false},
        // A whole frame is judged by its check alone, a MARK inside or not
        // (a peer may prefix with MARK).
        ReadCase{"whole_frame_with_mark_inside", MakeFrame(1, 'D', Bytes{1, 'A'}), {{1, 'D', Bytes{1, 'A'}}}, false},
        // Without an end-of-line character the next packet's MARK is taken
        // in its place, and that packet is lost.
        // A frame ends at its carriage return: one that lost bytes is
        // refused there, not completed with what comes next; only a long
        // frame's data may hold a bare carriage return.
        ReadCase{"lost_bytes_refused_at_the_cr", Bytes{1, 37, 33, 68, 72, 13}, {}, true},
        ReadCase{"noise_cut_short_by_a_cr_before_a_frame", Concat(Bytes{1, 37, 33, 68, 13, 'x'}, kHi),
                 {{1, 'D', ToBytes("Hi")}}, false},
        ReadCase{"cr_in_the_header_refused", Bytes{1, ' ', 13, 'D', ' ', ' ', '!', 'z', 'z', 13}, {}, true},
        ReadCase{"bare_cr_in_an_ordinary_frame_refused", MakeFrame(1, 'D', Bytes{'a', 13, 'b'}), {}, true},
        ReadCase{"bare_cr_in_a_long_frames_data_taken", MakeFrame(3, 'D', Concat(Filled(150, 'z'), Bytes(3, 13))),
                 {{3, 'D', Concat(Filled(150, 'z'), Bytes(3, 13))}}, false},
        ReadCase{"no_eol_loses_next_mark",
                 Concat(Bytes(kHi.begin(), kHi.end() - 1), Concat(MakeFrame(2, 'Z', {}), MakeFrame(3, 'Z', {}))),
                 {{1, 'D', ToBytes("Hi")}, {3, 'Z', {}}}, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A recorded exchange of assorted frames, and what it parses to.
Bytes Recording()
{
    Bytes S;
    auto Add = [&](const Bytes &F) { S.insert(S.end(), F.begin(), F.end()); };
    Add(ToBytes("\r\n"));
    Add(MakeFrame(0, 'Y', testing::SendInitField()));
    Add(MakeFrame(1, 'K', ToBytes("Hi")));
    Add(MakeFrame(2, 'T', Filled(300, 'q')));
    Add(MakeFrame(3, 'Y', {}));
    Add(MakeFrame(4, 'K', Filled(91, '#')));
    Add(MakeFrame(63, 'T', Filled(1000, '~')));
    Add(MakeFrame(5, 'Y', ToBytes("last")));
    Add(MakeFrame(6, 'T', Concat(Filled(200, 13), Filled(200, 'r'))));
    return S;
}

std::vector<Got> Dispatched(const Bytes &Stream, const std::vector<size_t> &Cuts)
{
    TKermit K;
    std::vector<Got> Seen;
    K.OnPacket = [&](TKermit *, uint8_t Seq, char Type, const uint8_t *D, uint16_t L) {
        Seen.push_back({Seq, Type, Bytes(D, D + L)});
    };
    size_t From = 0;
    for (size_t Cut : Cuts) {
        K.QueueChunk(Stream.data() + From, static_cast<uint16_t>(Cut - From));
        From = Cut;
    }
    K.QueueChunk(Stream.data() + From, static_cast<uint16_t>(Stream.size() - From));
    return Seen;
}

TEST(ReceiveQueue, ResultDoesNotDependOnHowReadsSplitTheBytes)
{
    const Bytes Stream = Recording();
    const std::vector<Got> Whole = Dispatched(Stream, {});
    ASSERT_EQ(Whole.size(), 8u);
    EXPECT_EQ(Whole[2], (Got{2, 'T', Filled(300, 'q')}));
    EXPECT_EQ(Whole[5], (Got{63, 'T', Filled(1000, '~')}));

    std::vector<size_t> EveryByte;
    for (size_t I = 1; I < Stream.size(); ++I)
        EveryByte.push_back(I);
    EXPECT_EQ(Dispatched(Stream, EveryByte), Whole) << "one byte per read";

    std::mt19937 Rng(7);
    for (int Round = 0; Round < 50; ++Round) {
        std::vector<size_t> Cuts;
        std::uniform_int_distribution<size_t> Step(1, 1024);
        for (size_t At = Step(Rng); At < Stream.size(); At += Step(Rng))
            Cuts.push_back(At);
        ASSERT_EQ(Dispatched(Stream, Cuts), Whole) << "round " << Round;
    }
}

TEST(ReceiveQueue, DispatchStartsAtAChunkWithCarriageReturn)
{
    TKermit K;
    int Packets = 0;
    K.OnPacket = [&](TKermit *, uint8_t, char, const uint8_t *, uint16_t) { ++Packets; };
    const Bytes F = MakeFrame(0, 'Y', {});

    K.QueueChunk(F.data(), static_cast<uint16_t>(F.size() - 1));
    EXPECT_EQ(Packets, 0) << "no carriage return yet";
    EXPECT_EQ(K.RxQueue.size(), 1u);
    K.QueueChunk(F.data() + F.size() - 1, 1);
    EXPECT_EQ(Packets, 1);

    // Zero bytes ahead of the carriage return (NUL padding, a NUL after
    // the check) do not hide it: the packet is parsed at once.
    Bytes Padded{0, 0, 0};
    Padded.insert(Padded.end(), F.begin(), F.end() - 1);
    Padded.push_back(0);
    Padded.push_back(13);
    K.QueueChunk(Padded.data(), static_cast<uint16_t>(Padded.size()));
    EXPECT_EQ(Packets, 2);
    EXPECT_TRUE(K.RxQueue.empty() || K.RxQueue.front().Pos == K.RxQueue.front().Len);
}

// A line that sends and sends without a carriage return cannot fill the
// memory, and the longest packet, a byte a read behind all that, still
// comes through whole.
TEST(ReceiveQueue, BoundedWithoutCarriageReturnYetNoPacketIsCut)
{
    TKermit K;
    std::vector<Bytes> Fields;
    K.OnPacket = [&](TKermit *, uint8_t, char, const uint8_t *D, uint16_t N) { Fields.emplace_back(D, D + N); };
    const Bytes Junk(kReadBufSize, 'x');
    for (int I = 0; I < 3000; ++I)
        K.QueueChunk(Junk.data(), static_cast<uint16_t>(Junk.size()));
    EXPECT_LE(K.RxQueue.size(), kMaxRxChunks);

    const Bytes F = MakeFrame(0, 'D', Filled(kMaxPacketData - 1));
    for (int I = 0; I < 3000; ++I)
        K.QueueChunk(Junk.data(), 1);
    for (uint8_t B : F)
        K.QueueChunk(&B, 1);
    ASSERT_EQ(Fields.size(), 1u);
    EXPECT_EQ(Fields[0], Filled(kMaxPacketData - 1));
}

// A packet taken leaves the queue with the chunks it used up; one cut short
// stays for the rest to come; ClearQueue empties the queue.
TEST(ReceiveQueue, ReadPacketReleasesUsedChunksAndClearQueueEmptiesIt)
{
    TKermit K;
    const Bytes F = testing::MakeFrame(3, 'D', ToBytes("abc"));
    const Bytes Next = testing::MakeFrame(4, 'D', ToBytes("de"));
    // No CR in the first chunks: nothing is dispatched while they come.
    K.QueueChunk(F.data(), 4);
    K.QueueChunk(F.data() + 4, static_cast<uint16_t>(F.size() - 6));
    Bytes Tail(F.end() - 2, F.end()); // the check and the CR
    Tail.insert(Tail.end(), Next.begin(), Next.begin() + 3);
    uint8_t Seq = 0;
    char Type = 0;
    std::array<uint8_t, kPacketBufSize> Data{};
    uint16_t Len = 0;
    EXPECT_FALSE(K.ReadPacket(Seq, Type, Data.data(), Len)) << "no packet whole yet";
    EXPECT_EQ(K.RxQueue.size(), 2u) << "a packet cut short stays queued";
    // The check, the CR and the start of the next frame in one chunk,
    // queued without dispatch so that ReadPacket is seen alone.
    TRxChunk Chunk;
    Chunk.Data = std::make_unique<uint8_t[]>(Tail.size() + 1);
    std::copy(Tail.begin(), Tail.end(), Chunk.Data.get());
    Chunk.Len = static_cast<uint16_t>(Tail.size());
    K.RxQueue.push_back(std::move(Chunk));
    ASSERT_TRUE(K.ReadPacket(Seq, Type, Data.data(), Len));
    EXPECT_EQ(Seq, 3);
    EXPECT_EQ(std::string(Data.begin(), Data.begin() + Len), "abc");
    EXPECT_EQ(K.RxQueue.size(), 1u) << "the used-up chunks are gone, the one with the next frame stays";
    EXPECT_FALSE(K.ReadPacket(Seq, Type, Data.data(), Len));

    const Bytes A = ToBytes("ab"), B = ToBytes("c");

    K.QueueChunk(A.data(), 2);
    K.QueueChunk(B.data(), 1);
    K.ClearQueue();
    EXPECT_TRUE(K.RxQueue.empty());
    EXPECT_FALSE(K.RxBusy);
}

} // namespace
} // namespace nuxkerm
