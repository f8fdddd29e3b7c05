// Hostile Send-Init values from the peer, on the virtual null-modem: in its
// acknowledgement of our 'S' while we send, and in its own 'S' while we
// serve. Each transfer either works, the file arriving byte for byte, or
// stops cleanly; no frame passes the 1025-byte frame buffer, and nothing
// hangs: a run the engine does not end itself is ended by the user's Abort
// and fails the test.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "app/pump.h"
#include "engine_fixture.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::PeerFrame;

// Every byte value, the prefix characters among them, then a pattern.
Bytes Content()
{
    Bytes B;
    for (int Rep = 0; Rep < 4; ++Rep)
        for (int V = 0; V < 256; ++V)
            B.push_back(static_cast<uint8_t>(Rep % 2 ? 255 - V : V));
    for (size_t I = 0; I < 1500; ++I)
        B.push_back(static_cast<uint8_t>((I * 131 + I / 256) & 0xFF));
    return B;
}

Bytes With(Bytes B, size_t I, uint8_t V)
{
    B[I] = V;
    return B;
}

const Bytes kSane = testing::SendInitField('Y', 990);

struct HostileRow {
    const char *Name;
    Bytes SendInit;
    uint8_t Pads;     // pad characters in front of each of our frames
    size_t MaxField;  // the longest 'D' data field the peer reads (long header excluded)
    uint8_t Qbin = 0; // the 8th-bit prefix both sides end up with
};
void PrintTo(const HostileRow &R, std::ostream *Os) { *Os << R.Name; }

// Peer values, index by index: MAXL 0, NPAD 2, PADC 3, EOL 4, QCTL 5,
// QBIN 6, CAPAS 9, MAXLX1/MAXLX2 11 and 12.
const HostileRow kRows[] = {
    // No MAXL to speak of and no long packets: the fewest data places, 10.
    {"maxl_0", Bytes{' ', '%', ' ', '@', '-', '#'}, 0, 10},
    {"pads_94_of_del", With(With(kSane, 2, '~'), 3, '?'), 94, 990 - 94 - 6 - 3},
    {"pad_char_is_mark", With(With(kSane, 2, '%'), 3, 'A'), 5, 990 - 5 - 6 - 3},
    {"long_len_9024", testing::SendInitField('Y', 9024), 0, 1019 - 3},
    {"capas_every_bit", With(kSane, 9, '_'), 0, 990 - 6 - 3},
    {"qctl_is_mark", With(kSane, 5, 1), 0, 990 - 6 - 3},
    // The end of line a line feed, so that no bare carriage return ends the
    // peer's Send-Init before its length does.
    {"qctl_equals_eol", With(With(kSane, 4, '*'), 5, 10), 0, 990 - 6 - 3},
    {"eol_0", With(kSane, 4, ' '), 0, 990 - 6 - 3},
    // A QBIN that clashes with a prefix is refused; bytes then go with all
    // 8 bits.
    {"qbin_equals_peer_qctl", With(With(kSane, 5, '&'), 6, '&'), 0, 990 - 6 - 3, 0},
    {"qbin_equals_our_qctl", With(kSane, 6, '#'), 0, 990 - 6 - 3, 0},
    {"qbin_sound_for_contrast", With(kSane, 6, '&'), 0, 990 - 6 - 3, '&'},
};

// Ends a run that does not end by itself, as the user's Abort would: once
// the simulated clock has passed two minutes (24 of the engine's timeouts),
// or 30 s of real time have gone by.
class Watchdog {
public:
    Watchdog(TKermit &K, app::SimulatedClock &Clock) : start_(std::chrono::steady_clock::now())
    {
        const uint32_t SimStart = Clock.TickCount();
        QObject::connect(&timer_, &QTimer::timeout, [this, &K, &Clock, SimStart] {
            if (fired_)
                return;
            if (Clock.TickCount() - SimStart > 120000 || std::chrono::steady_clock::now() - start_ > std::chrono::seconds(30)) {
                fired_ = true;
                K.Abort();
            }
        });
        timer_.start(20);
    }
    bool Fired() const { return fired_; }

private:
    QTimer timer_;
    std::chrono::steady_clock::time_point start_;
    bool fired_ = false;
};

// Every frame of ours the peer saw, pads included, fits the frame buffer.
void ExpectFramesFit(const std::vector<PeerFrame> &Seen, uint8_t Pads)
{
    for (const PeerFrame &F : Seen) {
        EXPECT_TRUE(F.CheckOk) << F.Type << int(F.Seq);
        EXPECT_LE(Pads + 6u + (F.Long ? 3u : 0u) + F.Data.size(), 1025u) << F.Type << int(F.Seq);
    }
}

class HostileAck : public testing::EngineOnLine, public ::testing::WithParamInterface<HostileRow> {};

// The values come in the peer's acknowledgement of our Send-Init.
TEST_P(HostileAck, SendWorksWithinTheBuffers)
{
    const HostileRow &R = GetParam();
    const Bytes File = Content();
    testing::WriteAll("data.bin", File);
    Peer.SendInit = R.SendInit;
    // The peer agrees to the prefix the row says; for a clashing QBIN of its
    // own that is none, as on our side.
    Peer.Hook = [this, &R](const PeerFrame &F, std::vector<Bytes> &) {
        if (F.Type == 'S')
            Peer.Qbin = R.Qbin;
    };
    StartPeer();
    const Watchdog Guard(K, Clock);

    const bool Sent = K.SendFile("data.bin");
    StopPeer();

    EXPECT_FALSE(Guard.Fired()) << "the send did not end; the peer saw " << Peer.Types();
    EXPECT_TRUE(Sent);
    EXPECT_EQ(Peer.File, File);
    EXPECT_EQ(K.BinQuote, R.Qbin);
    ExpectFramesFit(Peer.Seen, R.Pads);
    size_t Largest = 0;
    for (const PeerFrame &F : Peer.Seen)
        if (F.Type == 'D')
            Largest = std::max(Largest, F.Data.size());
    EXPECT_EQ(Largest, R.MaxField);
}

INSTANTIATE_TEST_SUITE_P(Values, HostileAck, ::testing::ValuesIn(kRows),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Whatever MaxData holds, a field EncodeData builds fits one frame: the
// send buffer's 1024 bytes would not, beside MARK, LEN, SEQ, TYPE, CHECK
// and EOL, and SendPacket could then only cut it, its length and block
// check no longer matching.
TEST(HostileSizes, DataFieldFitsOneFrameWhateverMaxData)
{
    for (const uint16_t MaxData : {uint16_t{1019}, uint16_t{1020}, uint16_t{1024}, uint16_t{65535}}) {
        SCOPED_TRACE(MaxData);
        TKermit K;
        K.MaxData = MaxData;
        K.FileBuf.Data.fill('k');
        K.FileBuf.Count = static_cast<uint16_t>(K.FileBuf.Data.size());
        Bytes Frame;
        K.SetFrameWriter([&](const uint8_t *F, uint16_t Len) { Frame.assign(F, F + Len); });
        std::array<uint8_t, kSendBufSize> Buffer;
        uint8_t *Data = Buffer.data();
        uint16_t Len = 0;
        K.EncodeData(2, Data, Len);
        EXPECT_EQ(Len, 1019);
        K.SendPacket(2, 'D', Data, Len);
        testing::FrameParser Parser;
        const std::vector<PeerFrame> Frames = Parser.Feed(Frame);
        ASSERT_EQ(Frames.size(), 1u);
        EXPECT_TRUE(Frames[0].CheckOk);
        EXPECT_EQ(Frames[0].Data, Bytes(1016, 'k'));
        EXPECT_EQ(Frame.size(), 1025u);
    }
}

// A client's encoding with the prefixes it announced: QCTL from its
// Send-Init, and the agreed 8th-bit prefix.
Bytes EncodeAs(const Bytes &Plain, uint8_t Quote, uint8_t Qbin)
{
    Bytes Out;
    for (uint8_t B : Plain) {
        if (Qbin != 0 && (B & 128) != 0) {
            Out.push_back(Qbin);
            B &= 127;
        }
        const uint8_t T = B & 127;
        if (T < 32 || T == 127) {
            Out.push_back(Quote);
            B ^= 64;
        } else if (B == Quote || (Qbin != 0 && T == Qbin)) {
            Out.push_back(Quote);
        }
        Out.push_back(B);
    }
    return Out;
}

// S, F, D..., Z, B from a client that announced Init, then Finish.
void AddSendAs(testing::ClientScript &Script, const std::string &Name, const Bytes &Plain, const Bytes &Init,
               uint8_t Qbin)
{
    const uint8_t Quote = Init[5];
    uint8_t Seq = 0;
    Script.Add(Seq++, 'S', Init);
    Script.Add(Seq++, 'F', EncodeAs(testing::ToBytes(Name), Quote, Qbin));
    Bytes Field;
    for (uint8_t B : Plain) {
        const Bytes One = EncodeAs({B}, Quote, Qbin);
        if (Field.size() + One.size() > 90) {
            Script.Add(Seq++, 'D', Field);
            Field.clear();
        }
        Field.insert(Field.end(), One.begin(), One.end());
    }
    if (!Field.empty())
        Script.Add(Seq++, 'D', Field);
    Script.Add(Seq++, 'Z', {});
    Script.Add(Seq++, 'B', {});
    Script.AddFinish();
}

class HostileSendInit : public testing::EngineOnLine, public ::testing::WithParamInterface<HostileRow> {};

// The values come in the peer's own 'S' to our server: our answers are
// framed as it asked, its data is decoded with the prefix it announced.
TEST_P(HostileSendInit, ServerReceivesTheFile)
{
    const HostileRow &R = GetParam();
    K.ServerMode = true;
    bool Closed = false;
    K.OnClose = [&](TKermit *) { Closed = true; };
    const Bytes File = Content();
    testing::ClientScript Script;
    AddSendAs(Script, "in.bin", File, R.SendInit, R.Qbin);
    StartClient(Script);
    const Watchdog Guard(K, Clock);
    while (!Closed && !Guard.Fired())
        app::ProcessMessages();
    StopPeer();

    EXPECT_FALSE(Guard.Fired()) << "the session did not end; the peer saw " << Peer.Types();
    for (const testing::ClientScript::Step &S : Script.Steps)
        EXPECT_EQ(S.Answer.Type, 'Y') << S.Type << int(S.Seq);
    EXPECT_EQ(testing::ReadAll("in.bin"), File);
    ExpectFramesFit(Peer.Seen, R.Pads);
}

// Where the peer's values shape what the server sends or how it decodes; a
// QBIN that clashes with the peer's own QCTL makes its data ambiguous.
INSTANTIATE_TEST_SUITE_P(Values, HostileSendInit,
                         ::testing::ValuesIn(std::begin(kRows), std::begin(kRows) + 8),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace nuxkerm
