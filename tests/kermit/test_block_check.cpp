// The CRC block check: its value, the frames it closes, what it refuses that
// the sum lets through, and its agreement in the Send-Init exchange on both
// sides. The frames here come from the test peer's own builder, apart from
// the engine's.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>

#include "app/clock.h"
#include "kermit/check.h"
#include "kermit/kermit.h"
#include "peer.h"
#include "work_dir.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::PostToMain;
using testing::ToBytes;

uint16_t Crc(const Bytes &B, size_t From, size_t To) { return testing::Crc16(B.data() + From, To - From); }

uint8_t Sum1(const Bytes &B, size_t From, size_t To)
{
    uint8_t S = 0;
    for (size_t I = From; I < To; ++I)
        S = static_cast<uint8_t>(S + B[I]);
    return testing::Check1(S);
}

Bytes Frame(uint8_t Check, uint8_t Seq, char Type, const Bytes &Data) { return testing::MakeFrame(Seq, Type, Data, Check); }

// Which check closes a frame that ends in its CR: 3, 2, 1, or 0 for none.
uint8_t CheckTypeOf(const Bytes &F)
{
    if (F.size() < 6)
        return 0;
    const size_t End = F.size() - 1;
    const uint16_t C = Crc(F, 1, End - 3);
    if (F[End - 3] == 32 + ((C >> 12) & 15) && F[End - 2] == 32 + ((C >> 6) & 63) && F[End - 1] == 32 + (C & 63))
        return 3;
    unsigned Sum12 = 0;
    for (size_t I = 1; I < End - 2; ++I)
        Sum12 += F[I];
    Sum12 &= 0xFFF;
    if (F[End - 2] == 32 + ((Sum12 >> 6) & 63) && F[End - 1] == 32 + (Sum12 & 63))
        return 2;
    return F[End - 1] == Sum1(F, 1, End - 1) ? 1 : 0;
}

// The frames the engine writes, one entry a frame.
struct Frames {
    explicit Frames(TKermit &K)
    {
        K.SetFrameWriter([this](const uint8_t *F, uint16_t N) { All.emplace_back(F, F + N); });
    }
    std::vector<Bytes> All;
};

void Feed(TKermit &K, const Bytes &B) { K.QueueChunk(B.data(), static_cast<uint16_t>(B.size())); }

// The data fields of the packets the engine took from a frame fed to it.
std::vector<Bytes> Taken(TKermit &K, const Bytes &Frame)
{
    std::vector<Bytes> Fields;
    K.OnPacket = [&](TKermit *, uint8_t, char, const uint8_t *Data, uint16_t Len) {
        Fields.emplace_back(Data, Data + Len);
    };
    Feed(K, Frame);
    K.OnPacket = nullptr;
    return Fields;
}

Bytes PeerInit(uint8_t Chkt)
{
    Bytes Field = testing::SendInitField();
    Field[7] = Chkt;
    return Field;
}

TEST(BlockCheck, CrcOfTheStandardCheckString)
{
    TBlockCheck Check;
    for (uint8_t C : ToBytes("123456789"))
        Check.Add(C);
    EXPECT_EQ(Check.CrcValue(), 0x2189);
}

TEST(BlockCheck, FileHeaderFramedAsCKermitFramesIt)
{
    TKermit K;
    Frames Out(K);
    K.CheckType = kCheckCrc;
    const Bytes Name = ToBytes("HI.TXT");
    K.SendPacket(1, 'F', Name.data(), static_cast<uint16_t>(Name.size()));
    ASSERT_EQ(Out.All.size(), 1u);
    EXPECT_EQ(Out.All[0], (Bytes{1, '+', '!', 'F', 'H', 'I', '.', 'T', 'X', 'T', '(', 'V', 'Z', 13}))
        << "the bytes C-Kermit sends for this header";
}

// Damage that leaves the sum of the characters as it was: the sum takes the
// packet, the CRC does not.
struct DamageCase {
    const char *Name;
    size_t At; // the first character changed, counted from MARK
    int8_t First;
    size_t Other;
    int8_t Second;
};

class SumBlindDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(SumBlindDamageTest, RefusedUnderTheCrcOnly)
{
    const DamageCase &C = GetParam();
    for (uint8_t Check : {kCheckSum, kCheckCrc}) {
        Bytes F = Frame(Check, 5, 'D', ToBytes("The quick brown fox"));
        F[C.At] = static_cast<uint8_t>(F[C.At] + C.First);
        F[C.Other] = static_cast<uint8_t>(F[C.Other] + C.Second);
        TKermit K;
        K.CheckType = Check;
        EXPECT_EQ(Taken(K, F).size(), Check == kCheckSum ? 1u : 0u) << "check type " << int(Check);
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, SumBlindDamageTest,
                         ::testing::Values(DamageCase{"one_up_one_down", 6, 1, 9, -1},
                                           DamageCase{"two_letters_swapped", 6, 'h' - 'e', 5, 'e' - 'h'},
                                           DamageCase{"seq_and_data_compensate", 2, 1, 12, -1}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Under the CRC an ordinary packet carries two fewer characters, a long
// packet's length counts the three check characters, and what one side
// frames the other reads back whole.
TEST(BlockCheck, FieldsRoundTripUnderTheCrc)
{
    struct Row {
        size_t Text;
        bool Long;
    };
    for (const Row R : {Row{10, false}, Row{86, false}, Row{87, true}, Row{900, true}}) {
        TKermit From;
        Frames Out(From);
        From.CheckType = kCheckCrc;
        From.MaxData = 980;
        std::array<uint8_t, kSendBufSize> Buffer{};
        uint8_t *Field = Buffer.data();
        uint16_t Len = 0;
        const std::string Text(R.Text, 'q');
        From.EncodeText(7, 'D', Text, Field, Len);
        From.SendPacket(7, 'D', Field, Len);
        ASSERT_EQ(Out.All.size(), 1u);
        const Bytes &F = Out.All[0];
        EXPECT_EQ(CheckTypeOf(F), 3) << R.Text;
        EXPECT_EQ(F[1] == ' ', R.Long) << R.Text;
        if (R.Long) {
            EXPECT_EQ((F[4] - 32) * 95 + (F[5] - 32), static_cast<int>(R.Text + 3)) << "LENX counts the check";
        } else {
            EXPECT_LE(F[1], '~');
        }

        TKermit To;
        To.CheckType = kCheckCrc;
        To.ExpectSeq = 7;
        const std::vector<Bytes> Got = Taken(To, F);
        ASSERT_EQ(Got.size(), 1u) << R.Text;
        EXPECT_EQ(Got[0], ToBytes(Text));
    }
}

// The 12-bit sum: what the engine frames is what the peer's own builder
// makes, short and long, and what the builder makes the engine takes.
TEST(BlockCheck, TwelveBitSumFramesAndReadsBack)
{
    for (const Bytes &Field : {ToBytes("Hello, world"), Bytes(90, 'q'), Bytes(600, 'q')}) {
        TKermit K;
        Frames Out(K);
        K.CheckType = kCheckSum2;
        Bytes Sent = Field;
        if (Field.size() > 90) {
            // A long field starts with its extended-length header.
            const Bytes Expect = Frame(2, 4, 'D', Field);
            Sent.insert(Sent.begin(), Expect.begin() + 4, Expect.begin() + 7);
        }
        K.SendPacket(4, 'D', Sent.data(), static_cast<uint16_t>(Sent.size()));
        ASSERT_EQ(Out.All.size(), 1u);
        EXPECT_EQ(Out.All[0], Frame(2, 4, 'D', Field)) << Field.size();
        EXPECT_EQ(CheckTypeOf(Out.All[0]), 2);

        TKermit To;
        To.CheckType = kCheckSum2;
        To.ExpectSeq = 4;
        EXPECT_EQ(Taken(To, Frame(2, 4, 'D', Field)), std::vector<Bytes>{Field}) << Field.size();
        Bytes Damaged = Frame(2, 4, 'D', Field);
        Damaged[Damaged.size() - 2] ^= 1;
        EXPECT_TRUE(Taken(To, Damaged).empty()) << Field.size();
    }
}

// Which check a packet is read with, and which its refusal goes with: the
// transaction's, except that an 'E' (a peer that gave up and reset) is read
// under any, and a damaged packet that starts a transaction is refused with
// the sum, which a peer starting over reads.
TEST(BlockCheck, ReadUnderAndRefusedWith)
{
    struct Row {
        const char *Name;
        uint8_t InForce;
        char Type;
        uint8_t FramedWith;
        bool Damaged;
        bool Taken;
        uint8_t NakCheck; // 0: no NAK
    };
    const Row Rows[] = {
        {"error_under_the_sum_in_a_crc_transfer", 3, 'E', 1, false, true, 0},
        {"error_under_the_12_bit_sum_in_a_crc_transfer", 3, 'E', 2, false, true, 0},
        {"error_under_the_crc_in_a_sum_transfer", 1, 'E', 3, false, true, 0},
        {"data_under_the_12_bit_sum", 2, 'D', 2, false, true, 0},
        {"data_under_another_check_refused", 3, 'D', 1, false, false, 3},
        {"damaged_data_refused_under_the_crc", 3, 'D', 3, true, false, 3},
        {"damaged_send_init_refused_under_the_sum", 3, 'S', 1, true, false, 1},
        {"damaged_command_refused_under_the_sum", 2, 'G', 1, true, false, 1},
        {"damaged_error_refused_under_the_crc", 3, 'E', 1, true, false, 3},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        TKermit K;
        Frames Out(K);
        K.ServerMode = true;
        K.CheckType = R.InForce;
        K.ExpectSeq = 6;
        Bytes F = Frame(R.FramedWith, 6, R.Type, R.Type == 'S' ? PeerInit('3') : ToBytes("too many retries"));
        if (R.Damaged)
            F[F.size() - 2] ^= 1;
        int Took = 0;
        K.OnPacket = [&](TKermit *, uint8_t, char, const uint8_t *, uint16_t) { ++Took; };
        Feed(K, F);
        EXPECT_EQ(Took, R.Taken ? 1 : 0);
        if (R.NakCheck == 0) {
            EXPECT_TRUE(Out.All.empty() || Out.All.back()[3] != 'N');
        } else {
            ASSERT_FALSE(Out.All.empty());
            EXPECT_EQ(Out.All.back()[3], 'N');
            EXPECT_EQ(CheckTypeOf(Out.All.back()), R.NakCheck);
        }
    }
}

// --- the agreement, receiving ----------------------------------------------

class ReceiverAgreement : public ::testing::Test {
protected:
    testing::WorkDir Dir;
    TKermit K;
    Frames Out{K};

    // The last frame written, which must be an ACK of Seq.
    const Bytes &LastAck(uint8_t Seq)
    {
        EXPECT_FALSE(Out.All.empty());
        const Bytes &F = Out.All.back();
        EXPECT_EQ(F[3], 'Y');
        EXPECT_EQ(F[2], 32 + Seq);
        return F;
    }
};

TEST_F(ReceiverAgreement, CrcFromTheFileHeaderOnAndUntilTheNextCommand)
{
    K.ServerMode = true;
    Feed(K, Frame(1, 0, 'S', PeerInit('3')));
    const Bytes &Init = LastAck(0);
    EXPECT_EQ(CheckTypeOf(Init), 1) << "the Send-Init's ACK goes with the sum";
    EXPECT_EQ(Init[4 + 7], '3') << "and names the CRC";
    EXPECT_EQ(K.CheckType, kCheckCrc);

    Feed(K, Frame(1, 0, 'S', PeerInit('3')));
    EXPECT_EQ(CheckTypeOf(LastAck(0)), 1) << "a repeated Send-Init is still understood";

    Feed(K, Frame(3, 1, 'F', ToBytes("a.txt")));
    EXPECT_EQ(CheckTypeOf(LastAck(1)), 3);
    Feed(K, Frame(3, 2, 'D', ToBytes("abc")));
    EXPECT_EQ(CheckTypeOf(LastAck(2)), 3);
    Feed(K, Frame(3, 3, 'Z', {}));
    Feed(K, Frame(3, 4, 'B', {}));
    EXPECT_EQ(CheckTypeOf(LastAck(4)), 3);
    Feed(K, Frame(3, 4, 'B', {}));
    EXPECT_EQ(CheckTypeOf(LastAck(4)), 3) << "a Break repeated for a lost ACK is still understood";
    EXPECT_EQ(testing::ReadAll(Dir.Path() / "a.txt"), ToBytes("abc"));

    Feed(K, Frame(1, 0, 'G', ToBytes("X")));
    ASSERT_EQ(Out.All.back()[3], 'E') << "a command this server does not carry out";
    EXPECT_EQ(CheckTypeOf(Out.All.back()), 1) << "the next command is answered with the sum";
    EXPECT_EQ(K.CheckType, kCheckSum);
}

// Right after a transfer under the CRC, a REGET comes under the sum, as
// every request does: it is read, and refused at once under the sum, by
// name.
TEST_F(ReceiverAgreement, RegetAfterACrcTransferIsRefusedUnderTheSum)
{
    K.ServerMode = true;
    Feed(K, Frame(1, 0, 'S', PeerInit('3')));
    Feed(K, Frame(3, 1, 'F', ToBytes("a.txt")));
    Feed(K, Frame(3, 2, 'Z', {}));
    Feed(K, Frame(3, 3, 'B', {}));
    ASSERT_EQ(K.CheckType, kCheckCrc);
    Feed(K, Frame(1, 0, 'J', ToBytes("a.txt")));
    const Bytes &F = Out.All.back();
    ASSERT_EQ(F[3], 'E');
    EXPECT_EQ(F[2], 32 + 0);
    EXPECT_EQ(CheckTypeOf(F), 1);
    EXPECT_NE(testing::ToString(Bytes(F.begin() + 4, F.end())).find("REGET"), std::string::npos);
}

// A Send-Init is answered with the check it asks for, the 12-bit sum among
// them; an Init-Info agrees on the sum.
TEST_F(ReceiverAgreement, TheCheckThePeerAsksForOrTheSumForInitInfo)
{
    struct Row {
        char Type;
        uint8_t Chkt;
        uint8_t Agreed;
    };
    for (const Row R : {Row{'S', '1', 1}, Row{'S', '2', 2}, Row{'I', '3', 1}}) {
        Out.All.clear();
        Feed(K, Frame(1, 0, R.Type, PeerInit(R.Chkt)));
        const Bytes &Ack = LastAck(0);
        EXPECT_EQ(Ack[4 + 7], '0' + R.Agreed) << R.Type << R.Chkt;
        EXPECT_EQ(K.CheckType, R.Agreed) << R.Type << R.Chkt;
    }
}

// --- the agreement, sending --------------------------------------------------

// Our sender with a 3000-byte file, against a peer that answers each frame
// at once, from the event loop, with what Answer returns for it (nothing:
// silence). A send past 40 frames is one that would go on for ever (frames
// this side cannot read back, or a send that does not stop): it is aborted.
class ScriptedSend {
public:
    using Answer = std::function<Bytes(const Bytes &Frame, uint8_t Seq)>;

    bool Run(Answer Reply)
    {
        testing::WriteAll(Dir.Path() / "f.bin", Bytes(3000, 0x41));
        K.SetFrameWriter([this, Reply](const uint8_t *F, uint16_t N) {
            Sent.emplace_back(F, F + N);
            if (Sent.size() > 40) {
                K.Abort();
                return;
            }
            const Bytes R = Reply(Sent.back(), static_cast<uint8_t>(F[2] - 32));
            if (!R.empty())
                PostToMain([this, R] { Feed(K, R); });
        });
        return K.SendFile((Dir.Path() / "f.bin").string());
    }

    testing::WorkDir Dir;
    app::SimulatedClock Clock{100, 1};
    app::ScopedClock Use{Clock};
    TKermit K;
    std::vector<Bytes> Sent;
};

Bytes Joined(Bytes A, const Bytes &B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

struct SenderCase {
    const char *Name;
    uint8_t PeerChkt;
    uint8_t Expect; // the check from the file header to the Break
};

class SenderAgreement : public ::testing::TestWithParam<SenderCase> {};

// The peer answers under the check the engine is to use.
TEST_P(SenderAgreement, UsesWhatThePeerAgreedUntilTheBreak)
{
    const SenderCase &C = GetParam();
    ScriptedSend S;
    ASSERT_TRUE(S.Run([&](const Bytes &F, uint8_t Seq) {
        return F[3] == 'S' ? Frame(1, Seq, 'Y', PeerInit(C.PeerChkt)) : Frame(C.Expect, Seq, 'Y', {});
    }));
    ASSERT_GE(S.Sent.size(), 6u);
    EXPECT_EQ(S.Sent.front()[3], 'S');
    EXPECT_EQ(CheckTypeOf(S.Sent.front()), 1);
    for (size_t I = 1; I < S.Sent.size(); ++I)
        EXPECT_EQ(CheckTypeOf(S.Sent[I]), C.Expect) << "frame " << I << " type " << char(S.Sent[I][3]);
    EXPECT_EQ(S.Sent.back()[3], 'B');
    EXPECT_EQ(S.K.CheckType, kCheckSum) << "the next transaction starts with the sum";
}

INSTANTIATE_TEST_SUITE_P(Peers, SenderAgreement,
                         ::testing::Values(SenderCase{"peer_agrees_crc", '3', 3},
                                           SenderCase{"peer_keeps_sum", '1', 1}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A peer that gives up mid-transfer resets to the sum and says why in an 'E'
// under it: the send stops there instead of resending to nobody for ever
// (the script's 40 frames).
TEST(SenderGivenUp, ErrorUnderTheSumStopsACrcSend)
{
    ScriptedSend S;
    EXPECT_FALSE(S.Run([&](const Bytes &F, uint8_t Seq) {
        if (F[3] == 'S')
            return Frame(1, Seq, 'Y', PeerInit('3'));
        if (F[3] == 'D')
            return Frame(1, Seq, 'E', ToBytes("Too many retries"));
        return Frame(3, Seq, 'Y', {});
    }));
    EXPECT_FALSE(S.K.Aborted) << "stopped by the script, not by the peer's 'E'";
    ASSERT_EQ(S.Sent.size(), 3u);
    EXPECT_EQ(S.Sent.back()[3], 'D');
}

// A packet that starts a transaction, come in the same read right behind a
// NAK of a data packet, is answered with the sum; the send does not give
// way, and its packets go on under the CRC, every frame sound.
class SenderAgreementKept : public ::testing::TestWithParam<char> {};

TEST_P(SenderAgreementKept, PeersInitOrCommandBehindANak)
{
    const char Intruder = GetParam();
    bool Intruded = false;
    ScriptedSend S;
    ASSERT_TRUE(S.Run([&](const Bytes &F, uint8_t Seq) {
        if (F[3] == 'S')
            return Frame(1, Seq, 'Y', PeerInit('3'));
        if (F[3] == 'D' && !Intruded) {
            Intruded = true;
            return Joined(Frame(3, Seq, 'N', {}),
                          Intruder == 'G' ? Frame(1, 0, 'G', ToBytes("I")) : Frame(1, 0, 'I', PeerInit('1')));
        }
        return F[3] == 'Y' ? Bytes{} : Frame(3, Seq, 'Y', {});
    }));
    ASSERT_TRUE(Intruded);
    int Answers = 0;
    for (size_t I = 1; I < S.Sent.size(); ++I) {
        if (S.Sent[I][3] == 'Y' || S.Sent[I][3] == 'E') {
            ++Answers;
            EXPECT_EQ(CheckTypeOf(S.Sent[I]), 1) << "the answer to the peer's " << Intruder;
        } else {
            EXPECT_EQ(CheckTypeOf(S.Sent[I]), 3) << "frame " << I << " type " << char(S.Sent[I][3]);
        }
    }
    EXPECT_EQ(Answers, 1);
}

INSTANTIATE_TEST_SUITE_P(Intruders, SenderAgreementKept, ::testing::Values('G', 'I'),
                         [](const auto &Info) { return Info.param == 'G' ? std::string("command") : std::string("init_info"); });

// A peer that starts its own transfer takes over: ours gives way, and the
// peer's transfer runs under what its Send-Init agreed. So it does while
// ours waits (even with a reply behind the Send-Init in the same read), and
// when the Send-Init comes in the same read right behind the peer's
// acknowledgement of a packet of ours, the Break among them: a client that
// GETs a file and SENDs one at once acknowledges the Break and starts its
// transfer in one go, and its file header, framed under the CRC, must be
// taken.
struct GiveWayCase {
    const char *Name;
    char After;     // the packet of ours the peer's Send-Init answers
    bool AckBefore; // the peer's ACK of it comes first in the same read
    bool NakBehind; // a NAK of it comes behind the Send-Init
    bool AllSent;   // what the send returns
};

class SenderGivesWay : public ::testing::TestWithParam<GiveWayCase> {};

TEST_P(SenderGivesWay, PeersTransferKeepsItsAgreement)
{
    const GiveWayCase &C = GetParam();
    ScriptedSend S;
    bool Intruded = false;
    EXPECT_EQ(S.Run([&](const Bytes &F, uint8_t Seq) {
        if (F[3] == 'S')
            return Frame(1, Seq, 'Y', PeerInit('3'));
        if (F[3] == C.After && !Intruded) {
            Intruded = true;
            Bytes Init = Frame(1, 0, 'S', PeerInit('3'));
            if (C.AckBefore)
                Init = Joined(Frame(3, Seq, 'Y', {}), Init);
            return C.NakBehind ? Joined(Init, Frame(1, Seq, 'N', {})) : Init;
        }
        return F[3] == 'Y' ? Bytes{} : Frame(3, Seq, 'Y', {});
    }), C.AllSent);
    ASSERT_TRUE(Intruded);
    ASSERT_FALSE(S.Sent.empty());
    EXPECT_EQ(S.Sent.back()[3], 'Y') << "nothing of ours after the answer to the peer's Send-Init";
    EXPECT_EQ(S.Sent.back()[4 + 7], '3');
    EXPECT_EQ(S.K.CheckType, kCheckCrc) << "the peer's file header comes under the CRC";

    // The peer's file header, under the CRC, is taken and acknowledged.
    S.Sent.clear();
    Feed(S.K, Frame(3, 1, 'F', ToBytes("back.bin")));
    ASSERT_FALSE(S.Sent.empty());
    EXPECT_EQ(S.Sent.back()[3], 'Y');
    EXPECT_EQ(S.Sent.back()[2], 32 + 1);
    EXPECT_EQ(CheckTypeOf(S.Sent.back()), 3);
}

INSTANTIATE_TEST_SUITE_P(Reads, SenderGivesWay,
                         ::testing::Values(GiveWayCase{"alone", 'D', false, false, false},
                                           GiveWayCase{"nak_behind", 'D', false, true, false},
                                           GiveWayCase{"behind_the_ack_of_data", 'D', true, false, false},
                                           GiveWayCase{"behind_the_ack_of_the_break", 'B', true, false, true}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A sender's check, computed in one pass for the one type it uses, is the
// check a character-by-character reader computes for that type.
TEST(BlockCheck, OnePassMatchesCharacterByCharacter)
{
    Bytes Every(256);
    for (size_t I = 0; I < Every.size(); ++I)
        Every[I] = static_cast<uint8_t>(I);
    Bytes Long(5000, 0xFF); // the sum passes 12 bits many times over
    const std::vector<Bytes> Inputs{{}, ToBytes("A"), ToBytes(" %+D"), Every, Long};
    for (const uint8_t Type : {kCheckSum, kCheckSum2, kCheckCrc}) {
        for (const Bytes &In : Inputs) {
            SCOPED_TRACE(::testing::Message() << "type " << int(Type) << ", " << In.size() << " characters");
            TBlockCheck Each;
            TBlockCheck Once;
            // A start already counted is carried on.
            Each.Add('#');
            Once.Add('#');
            for (uint8_t C : In)
                Each.Add(C);
            Once.AddOnly(Type, In.data(), In.size());
            std::array<uint8_t, 3> Want{};
            std::array<uint8_t, 3> Got{};
            EXPECT_EQ(Each.Write(Type, Want.data()), Once.Write(Type, Got.data()));
            EXPECT_EQ(Want, Got);
        }
    }
}

} // namespace
} // namespace nuxkerm
