// Data packets that shrink when the line damages them and grow back when
// it carries them, against a scripted receiving peer on the virtual line.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/pump.h"
#include "engine_fixture.h"
#include "kermit/packet_size.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::MakeFrame;
using testing::PeerFrame;

class PacketSizeTest : public testing::EngineOnLine {
protected:
    // The data field lengths the peer saw, a packet sent again included.
    std::vector<size_t> DataLengths() const
    {
        std::vector<size_t> L;
        for (const PeerFrame &F : Peer.Seen)
            if (F.Type == 'D')
                L.push_back(F.Data.size());
        return L;
    }
};

struct SizeRow {
    const char *Name;
    uint16_t PeerLongMaxLen; // 0: the peer takes no long packets
    // The first sendings of these data packets (0 the first) get no good
    // answer: Nak, or silence (the engine times out).
    std::set<int> Damaged;
    bool Silence = false;
    // The field lengths the peer sees, in order, from the first data packet
    // (a long packet's field holds its 3 places of header beside them).
    std::vector<size_t> Lengths;
};

// Files of 'a' only, so that a field's length is its count of file bytes.
TEST_F(PacketSizeTest, DamagedPacketsShrinkTheNextOnesAndCleanOnesGrowThemBack)
{
    const SizeRow Rows[] = {
        {"clean_line_full_length", 990, {}, false, {981, 981, 981, 981, 981, 981, 981, 981, 981, 981, 981, 981}},
        {"one_nak_halves_then_grows",
         990,
         {1},
         false,
         {981, 981, 981, 489, 489, 489, 489, 735, 735, 735, 735, 981, 981, 981, 981, 981, 981, 981, 981}},
        {"timeout_counts_as_damage", 990, {1}, true, {981, 981, 981, 489, 489, 489, 489, 735}},
        {"naks_fall_to_the_floor",
         990,
         {0, 1, 2, 3, 4, 5, 6},
         false,
         {981, 981, 489, 489, 243, 243, 120, 120, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 117}},
        {"short_packets_within_the_peers_length", 0, {1}, false, {91, 91, 91, 80, 80, 80, 80, 91, 91}},
    };
    for (const SizeRow &R : Rows) {
        SCOPED_TRACE(R.Name);
        Peer = testing::ReceiverPeer{};
        Peer.SendInit = testing::SendInitField('Y', R.PeerLongMaxLen);
        if (R.PeerLongMaxLen == 0)
            Peer.SendInit[9] = ' '; // CAPAS: no long packets
        int Index = -1;
        int LastSeq = -1;
        Peer.Hook = [&](const PeerFrame &F, std::vector<Bytes> &Out) {
            // Only the first sending of a packet is damaged.
            if (F.Type != 'D' || F.Seq == LastSeq)
                return;
            LastSeq = F.Seq;
            if (R.Damaged.count(++Index) == 0)
                return;
            Out.clear();
            if (!R.Silence)
                Out.push_back(MakeFrame(F.Seq, 'N', {}));
        };
        const Bytes Content(16000, 'a');
        const auto Path = Dir.Path() / "a.txt";
        testing::WriteAll(Path, Content);
        StartPeer();
        EXPECT_TRUE(K.SendFile(Path.string()));
        StopPeer();
        EXPECT_EQ(Peer.File, Content);
        const std::vector<size_t> Seen = DataLengths();
        const auto Shown = static_cast<long>(std::min(Seen.size(), R.Lengths.size()));
        EXPECT_EQ(std::vector<size_t>(Seen.begin(), Seen.begin() + Shown), R.Lengths);
    }
}

// With a window in force the sizer judges the answers in the order the
// packets went: losses spread out leave the length alone; damage close
// together or frequent cuts it, at once to the length that carries most
// through the damage seen (no less than an eighth); a clean run grows it;
// answers to packets built under another length count for nothing. Each
// row: answers ('y' clean, 'n' damaged) to packets built at the limit in
// force, or ('Y', 'N') at the ceiling whatever the limit is.
TEST(PacketSizerInWindow, JudgesAnswersInTheOrderSent)
{
    struct Row {
        const char *Name;
        const char *Answers;
        uint16_t Limit;
    };
    const Row Rows[] = {
        {"clean", "yyyyyyyyyyyyyyyyyyyyyyyy", 981},
        {"four_losses_spread_out", "ynyyynnyyyyyyyyyynyy", 981},
        {"losses_spread_over_spans", "nyyynyyyyyyyyyyynyyynyyyyyyyyyyy", 981},
        // All three lost: at most an eighth of 981.
        {"three_close_together", "nnn", 122},
        // Half of them through: 125 carries most.
        {"every_other_one", "ynynynyn", 125},
        // Five of sixteen spread out: 172.
        {"five_in_a_span", "nyyynyyynyyynyyn", 172},
        {"stale_answers_count_for_nothing", "nnnNNNNNNNN", 122},
        {"cut_twice_to_the_floor_then_a_clean_run_grows", "nnnnnnyyyyyyyy", 120},
        {"stale_clean_answers_do_not_grow", "nnnYYYYYYYY", 122},
        {"floor", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", 80},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        TPacketSizer S;
        S.Reset(981);
        for (const char *A = R.Answers; *A; ++A) {
            const bool Stale = *A == 'Y' || *A == 'N';
            S.AnsweredInWindow(*A == 'y' || *A == 'Y', Stale ? 981 : S.Limit());
        }
        EXPECT_EQ(S.Limit(), R.Limit);
    }
}

} // namespace
} // namespace nuxkerm
