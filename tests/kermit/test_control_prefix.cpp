// Which control characters go bare in the data the engine sends: none to a
// peer without windows; to a windowed one all but those a line or the peer
// may act on, unless prefixing all is asked for. Every byte value must arrive
// as it was, at the scripted peer and at another engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/pump.h"
#include "kermit/control_prefix.h"
#include "kermit/kermit.h"
#include "peer.h"
#include "serial/serivo.h"
#include "work_dir.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::PeerFrame;

bool IsControl(unsigned B) { return (B & 127) < 32 || (B & 127) == 127; }

// Every byte value eight times, in an order that puts each next to many
// others.
Bytes EveryByte()
{
    Bytes B;
    for (unsigned Pass = 0; Pass < 8; ++Pass)
        for (unsigned I = 0; I < 256; ++I)
            B.push_back(static_cast<uint8_t>(I * 167 + Pass * 61));
    return B;
}

// The control characters that stay prefixed under a window whatever the
// line, each with its 8-bit twin: NUL, the packet mark, Ctrl-C, Ctrl-D, LF,
// CR, SO, SI, DLE, XON, XOFF, Ctrl-U, CAN, Ctrl-Y, Ctrl-Z, Ctrl-\, Ctrl-],
// Ctrl-^ and DEL.
std::set<unsigned> AlwaysPrefixed()
{
    std::set<unsigned> S;
    for (unsigned C : {0, 1, 3, 4, 10, 13, 14, 15, 16, 17, 19, 21, 24, 25, 26, 28, 29, 30, 127}) {
        S.insert(C);
        S.insert(C | 128);
    }
    return S;
}

// The control characters that went bare in the data fields the peer saw:
// each byte after the 8th-bit prefix Qbin keeps that prefix's bit, and one
// after '#' was prefixed.
std::set<unsigned> BareControls(const std::vector<PeerFrame> &Seen, uint8_t Qbin)
{
    std::set<unsigned> Bare;
    for (const PeerFrame &F : Seen) {
        if (F.Type != 'D')
            continue;
        for (size_t I = 0; I < F.Data.size(); ++I) {
            unsigned High = 0;
            if (Qbin != 0 && F.Data[I] == Qbin && I + 1 < F.Data.size()) {
                High = 128;
                ++I;
            }
            if (F.Data[I] == '#') {
                ++I;
                continue;
            }
            if (IsControl(F.Data[I]))
                Bare.insert(F.Data[I] | High);
        }
    }
    return Bare;
}

struct PrefixCase {
    const char *Name;
    uint8_t PeerWindow; // 1: the peer offers no windows
    uint8_t PeerQbin;   // what its Send-Init asks for 8th-bit prefixing
    TPrefixing Prefixing;
    // What the peer's Send-Init asks for as its pad character (PADC), and
    // the XON and XOFF of the port's software flow control (0: none).
    uint8_t PeerPad = 0;
    char Xon = 0, Xoff = 0;
    // The control characters that stay prefixed besides AlwaysPrefixed, or
    // all of them.
    std::set<unsigned> AlsoPrefixed = {};
    bool AllPrefixed = false;
};

const PrefixCase kPrefixCases[] = {
    {"peer_without_windows", 1, 'Y', TPrefixing::Cautious, 0, 0, 0, {}, true},
    {"peer_without_windows_8th_bit_prefix", 1, '&', TPrefixing::Cautious, 0, 0, 0, {}, true},
    {"windowed_peer", 30, 'Y', TPrefixing::Cautious},
    {"windowed_peer_8th_bit_prefix", 30, '&', TPrefixing::Cautious},
    {"windowed_peer_prefixing_all", 30, 'Y', TPrefixing::All, 0, 0, 0, {}, true},
    // ESC as the peer's pad character; XON/XOFF on Ctrl-E and Ctrl-F.
    {"windowed_peer_pads_with_esc", 30, 'Y', TPrefixing::Cautious, 27, 0, 0, {27, 155}},
    {"software_flow_control_on_other_characters", 30, 'Y', TPrefixing::Cautious, 0, 5, 6, {5, 6, 133, 134}},
};

void PrintTo(const PrefixCase &C, std::ostream *Out) { *Out << C.Name; }

class ControlPrefixTest : public ::testing::TestWithParam<PrefixCase> {
protected:
    app::SimulatedClock Clock{20, 1};
    app::ScopedClock Use{Clock};
    testing::WorkDir Dir;
    TKermit K;
    testing::ReceiverPeer Peer;
};

TEST_P(ControlPrefixTest, BareOnlyWhereSafeAndEveryByteArrives)
{
    const PrefixCase &C = GetParam();
    Peer.Window = C.PeerWindow;
    Peer.SendInit = C.PeerWindow > 1 ? testing::WindowedSendInitField(C.PeerWindow) : testing::SendInitField();
    Peer.SendInit[6] = C.PeerQbin;
    Peer.SendInit[3] = static_cast<uint8_t>(C.PeerPad ^ 64);
    K.Prefixing = C.Prefixing;
    // The port's settings only: frames go to the peer through the writer.
    TSerivo Port;
    if (C.Xon != 0) {
        DCB D{};
        Port.GetDCB(D);
        D.Flags |= DCB_FOUTX | DCB_FINX;
        D.XonChar = C.Xon;
        D.XoffChar = C.Xoff;
        Port.SetDCB(D);
        K.Comm = &Port;
    }
    const Bytes Content = EveryByte();
    testing::WriteAll("every.bin", Content);
    testing::WirePeer Wire(K, Peer);
    ASSERT_TRUE(K.SendFile("every.bin"));
    EXPECT_EQ(Peer.File, Content);

    std::set<unsigned> Expected;
    for (unsigned B = 0; B < 256; ++B)
        if (IsControl(B) && !C.AllPrefixed && !AlwaysPrefixed().contains(B) && !C.AlsoPrefixed.contains(B))
            Expected.insert(B);
    EXPECT_EQ(BareControls(Peer.Seen, Peer.Qbin), Expected);
    K.Comm = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Peers, ControlPrefixTest, ::testing::ValuesIn(kPrefixCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A window agreed in one transaction leaves nothing bare in the next with a
// peer that offers none.
TEST_F(ControlPrefixTest, NextPeerWithoutWindowsGetsEveryOnePrefixed)
{
    const Bytes Content = EveryByte();
    testing::WriteAll("every.bin", Content);
    {
        Peer.Window = 30;
        Peer.SendInit = testing::WindowedSendInitField(30);
        testing::WirePeer Wire(K, Peer);
        ASSERT_TRUE(K.SendFile("every.bin"));
        ASSERT_FALSE(BareControls(Peer.Seen, 0).empty());
    }
    testing::ReceiverPeer Plain;
    testing::WirePeer Wire(K, Plain);
    ASSERT_TRUE(K.SendFile("every.bin"));
    EXPECT_EQ(Plain.File, Content);
    EXPECT_TRUE(BareControls(Plain.Seen, 0).empty());
}

// The engine to the engine, in-process: what one sends with its window the
// other receives, every byte value as it was.
TEST(ControlPrefix, EveryByteRoundTripsToOurReceiver)
{
    app::SimulatedClock Clock{20, 1};
    app::ScopedClock Use{Clock};
    testing::WorkDir Dir;
    std::filesystem::create_directory("out");
    const Bytes Content = EveryByte();
    testing::WriteAll("out/every.bin", Content);

    TKermit Sender, Receiver;
    Receiver.ServerMode = true;
    Receiver.PlainReceive = true;
    auto Alive = std::make_shared<bool>(true);
    size_t Bare = 0;
    const auto Wire = [&Alive](TKermit &To) {
        return [&To, Alive](const uint8_t *Frame, uint16_t Len) {
            testing::PostToMain([&To, Alive, Copy = Bytes(Frame, Frame + Len)] {
                if (*Alive)
                    To.QueueChunk(Copy.data(), static_cast<uint16_t>(Copy.size()));
            });
        };
    };
    const auto ToReceiver = Wire(Receiver);
    Sender.SetFrameWriter([&](const uint8_t *Frame, uint16_t Len) {
        // The frame's own SOH and CR aside.
        Bare += static_cast<size_t>(std::count_if(Frame + 1, Frame + Len - 1, [](uint8_t B) { return IsControl(B); }));
        ToReceiver(Frame, Len);
    });
    Receiver.SetFrameWriter(Wire(Sender));
    ASSERT_TRUE(Sender.SendFile("out/every.bin"));
    for (int I = 0; I < 100; ++I)
        app::ProcessMessages();
    *Alive = false;
    EXPECT_GT(Bare, 0u) << "some control characters went bare";
    EXPECT_EQ(testing::ReadAll("every.bin"), Content);
}

} // namespace
} // namespace nuxkerm
