// The reply timer on a link slower than its port: the port is set to 9600
// bps while the link carries 1200, as with a modem or radio link behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/files.h"
#include "kermit/kermit.h"
#include "serial/serivo.h"
#include "slow_link.h"
#include "work_dir.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::PeerFrame;

constexpr uint32_t kPortBps = 9600;
constexpr uint32_t kLinkBps = 1200;

class SlowLinkTest : public ::testing::Test {
protected:
    SlowLinkTest()
    {
        Port.SetBaudRate(kPortBps);
        K.Comm = &Port;
    }

    std::string MakeFile(size_t N)
    {
        Content.resize(N);
        for (size_t I = 0; I < N; ++I)
            Content[I] = static_cast<uint8_t>(I * 7 + I / 100);
        const auto Path = Dir.Path() / "slow.bin";
        testing::WriteAll(Path, Content);
        return Path.string();
    }

    // The times at which the engine wrote frames of Type, in ms.
    std::vector<uint32_t> TimesOf(char Type) const
    {
        std::vector<uint32_t> T;
        for (const auto &W : Link.Sent)
            if (W.Frame.Type == Type)
                T.push_back(W.AtMs);
        return T;
    }
    size_t CountOf(char Type) const { return TimesOf(Type).size(); }

    // A fresh engine on a port at 9600 behind a link of LinkBps, with its
    // peer and its clock, for one row of a table.
    struct Fresh {
        explicit Fresh(uint32_t LinkBps) : Link{K, Peer, LinkBps, 600'000}, Use{Link}
        {
            Port.SetBaudRate(kPortBps);
            K.Comm = &Port;
        }
        TSerivo Port;
        TKermit K;
        testing::ReceiverPeer Peer;
        testing::SlowLink Link;
        app::ScopedClock Use;
    };

    testing::WorkDir Dir;
    TSerivo Port;
    TKermit K;
    testing::ReceiverPeer Peer;
    Bytes Content;
    // Ten minutes of link time at most: a send that resends for ever fails.
    testing::SlowLink Link{K, Peer, kLinkBps, 600'000};
    app::ScopedClock Use{Link};
};

// Long packets take 8 s to cross the link, longer than the timeout counted
// from when the port has sent them: the timer learns from the first
// exchanges how slow the link is, and the file goes through with every
// packet sent once, in about the time the link needs.
TEST_F(SlowLinkTest, AFileCrossesALinkSlowerThanThePort)
{
    const std::string Path = MakeFile(6000);
    ASSERT_TRUE(K.SendFile(Path));
    EXPECT_EQ(Peer.File, Content);
    EXPECT_GE(Peer.Count('D'), 6u);
    for (const char Type : std::string("SFDZB"))
        EXPECT_EQ(Peer.Count(Type), CountOf(Type)) << Type << ": none sent twice";
    // 6000 bytes and the frames around them at 120 characters a second.
    EXPECT_LT(Link.TickCount(), 6000u * 1000 / 120 * 3 / 2);
}

// A receiver that goes by the port's speed waits for a packet no longer
// than the timeout we asked of it (5 s): a long packet at 1200 bps takes 8 s
// and would be dropped half-way. Once the exchanges before the data have
// shown the link's pace, the data fields cross in under four fifths of that
// wait; on a link as fast as its port they stay as long as agreed.
TEST_F(SlowLinkTest, DataFieldsFitTheWaitOfAPeerThatGoesByThePort)
{
    struct Row {
        const char *Name;
        uint32_t LinkBps;
        size_t Shortest, Longest; // of the data fields after the first
    };
    const Row Rows[] = {
        {"link_slower_than_the_port", kLinkBps, 300, 4000 * kLinkBps / 10 / 1000},
        {"link_at_the_port_speed", kPortBps, 900, 1000},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        Fresh Row(R.LinkBps);
        ASSERT_TRUE(Row.K.SendFile(MakeFile(6000)));
        EXPECT_EQ(Row.Peer.File, Content);
        std::vector<size_t> Fields;
        for (const auto &W : Row.Link.Sent)
            if (W.Frame.Type == 'D')
                Fields.push_back(W.Frame.Data.size());
        ASSERT_GE(Fields.size(), 3u);
        // The last field holds what is left of the file.
        for (size_t I = 0; I + 1 < Fields.size(); ++I) {
            EXPECT_GE(Fields[I], R.Shortest) << "field " << I;
            EXPECT_LE(Fields[I], R.Longest) << "field " << I;
        }
    }
}

// The first wait is the timeout from when the packet has left the port; a
// packet that times out again is waited for twice as long each time, up to
// eight times the timeout, and a packet answered at its first sending
// brings the timeout back.
TEST_F(SlowLinkTest, ResendsBackOffAndAFirstTimeAnswerEndsThat)
{
    struct Row {
        const char *Name;
        std::string Silent; // one packet of each type left unanswered per letter, in turn
        char Type;          // whose resends are timed
        std::vector<uint32_t> Waits; // from each sending to the next, ms
    };
    const Row Rows[] = {
        {"once", "S", 'S', {5000}},
        {"backing_off_to_the_cap", "SSSSS", 'S', {5000, 10000, 20000, 40000, 40000}},
        // The 'F' answered at once brings the wait back to 5 s.
        {"after_a_clean_exchange", "SSD", 'D', {5000}},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        Fresh Row(kLinkBps);
        std::string Left = R.Silent;
        Row.Peer.Hook = [&](const PeerFrame &F, std::vector<Bytes> &Out) {
            if (const auto At = Left.find(F.Type); At != std::string::npos) {
                Left.erase(At, 1);
                Out.clear();
            }
        };
        // Short enough that the wait starts as the frame has left the port.
        ASSERT_TRUE(Row.K.SendFile(MakeFile(50)));
        std::vector<uint32_t> Times;
        uint32_t LineMs = 0;
        for (const auto &W : Row.Link.Sent)
            if (W.Frame.Type == R.Type)
                Times.push_back(W.AtMs);
        ASSERT_EQ(Times.size(), R.Waits.size() + 1);
        // The frame's time on the port at 9600 bps, a millisecond a character.
        for (const auto &W : Row.Link.Sent)
            if (W.Frame.Type == R.Type)
                LineMs = static_cast<uint32_t>(W.Frame.Data.size() + 6);
        for (size_t I = 0; I < R.Waits.size(); ++I) {
            const uint32_t Gap = Times[I + 1] - Times[I];
            EXPECT_GE(Gap, R.Waits[I]) << "resend " << I + 1;
            EXPECT_LE(Gap, R.Waits[I] + LineMs + 600) << "resend " << I + 1;
        }
    }
}

} // namespace
} // namespace nuxkerm
