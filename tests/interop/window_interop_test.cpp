// Sliding windows against the real Kermit programs, on a line with 16 ms of
// latency each way, in real time: C-Kermit as it comes offers windows and
// gets them, in both directions; G-Kermit offers none and gets the
// stop-and-wait exchange. Our engine runs in this process on end A; as the
// sender it leaves most control characters bare only for the windowed peer.
// And a file sent to C-Kermit as it comes through a 38400 bps line that
// flips one bit in 10^4, where most long packets are damaged and go again,
// some more than once.
#include "kermit_command.h"
#include "our_port.h"
#include "packet_log.h"
#include "peer.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "test_files.h"

#include "nullmodem.h"

#include "app/pump.h"
#include "kermit/kermit.h"
#include "serial/serivo.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace nuxkerm::interop {
namespace {

using nuxkerm::testing::LineOptions;
using nuxkerm::testing::NullModem;

constexpr double PeerSeconds = 90;
constexpr int LimitMs = 90'000;
constexpr uint32_t LatencyMs = 16;

struct WindowCase {
    const char *Name;
    PeerKind Kind;
    bool WeSend;
    uint8_t Window; // what the transfer runs with
    std::size_t Bytes;
    // The line: unlimited with LatencyMs each way unless a speed is given.
    uint32_t Baud = 0;
    double BitErrorRate = 0;
};

const WindowCase Cases[] = {
    {"to_ckermit", PeerKind::CKermit, true, 30, 256 * 1024},
    {"from_ckermit", PeerKind::CKermit, false, 30, 256 * 1024},
    // Stop-and-wait: a turnaround per packet, so a smaller file.
    {"to_gkermit", PeerKind::GKermit, true, 1, 32 * 1024},
    {"from_gkermit", PeerKind::GKermit, false, 1, 32 * 1024},
    // About 2 s of the line when clean; the packets sent again make it 10.
    {"to_ckermit_through_bit_errors", PeerKind::CKermit, true, 30, 8 * 1024, 38400, 1e-4},
};

LineOptions LineFor(const WindowCase &C)
{
    LineOptions O;
    O.BaudRate = C.Baud;
    O.LatencyMs = C.Baud == 0 ? LatencyMs : 0;
    O.BitErrorRate = C.BitErrorRate;
    return O;
}

void PrintTo(const WindowCase &C, std::ostream *Out) { *Out << C.Name; }

class WindowInterop : public ::testing::TestWithParam<WindowCase> {
protected:
    void SetUp() override
    {
        if (!Installed("kermit") || !Installed("gkermit"))
            GTEST_SKIP() << "C-Kermit or G-Kermit is not installed";
        Outbox = Scratch.Sub("outbox");
        Inbox = Scratch.Sub("inbox");
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Inbox);
        ASSERT_NO_FATAL_FAILURE(OpenOurPort(Com1, Port, K, Line.PathA()));
        // The window in force while the file's data goes, and how many data
        // packets went (the ACKs this side read, or the packets it took).
        K.OnProgress = [this](TKermit *, int32_t) { InForce = K.Window; };
        K.OnPacket = [this](TKermit *, uint8_t, char Type, const uint8_t *, uint16_t) {
            if (Type == (GetParam().WeSend ? 'Y' : 'D'))
                ++Packets;
        };
        K.OnClose = [this](TKermit *) { Closed = true; };
    }

    void TearDown() override
    {
        Port.Close();
        Com1.reset();
        if (!Previous.empty())
            std::filesystem::current_path(Previous);
        if (HasFailure()) {
            Scratch.Keep();
            std::cerr << "scratch directory kept: " << Scratch.Path() << "\n";
        }
    }

    template <class F>
    void WithinLimit(F &&Step)
    {
        QTimer Guard;
        Guard.setSingleShot(true);
        QObject::connect(&Guard, &QTimer::timeout, [this] {
            Fired = true;
            K.Abort();
        });
        Guard.start(LimitMs);
        Step();
        EXPECT_FALSE(Fired) << "the transfer outlasted " << LimitMs << " ms and was aborted";
    }

    NullModem Line{LineFor(GetParam())};
    ScratchDir Scratch{"nuxkerm-window-interop"};
    std::filesystem::path Outbox, Inbox, Previous;
    std::optional<nuxkerm::testing::ScopedEnv> Com1; // put back as it was
    TSerivo Port;
    TKermit K;
    uint8_t InForce = 0;
    std::size_t Packets = 0;
    bool Closed = false;
    bool Fired = false;
};

TEST_P(WindowInterop, WindowAsNegotiatedAndFileArrives)
{
    const WindowCase &C = GetParam();
    const auto File = Outbox / "window.bin";
    WriteFile(File, BinaryContents(C.Bytes));
    LineSettings End(Line.PathB());
    End.AsItComes = true;
    const auto Start = std::chrono::steady_clock::now();
    if (C.WeSend) {
        Peer Receiver = StartPeer(KermitCommand({C.Kind, PeerRole::Receive}, End), Inbox);
        ASSERT_TRUE(WaitUntilReading(Receiver, End.Device, DeadlineIn(PeerSeconds))) << LogTail(Receiver.LogPath());
        bool Sent = false;
        WithinLimit([&] { Sent = K.SendFile(File.string()); });
        EXPECT_TRUE(Sent);
        PeerResult R = WaitPeer(Receiver, DeadlineIn(PeerSeconds));
        EXPECT_TRUE(R.Succeeded()) << R.Describe();
    } else {
        K.ServerMode = true;
        Peer Sender = StartPeer(KermitCommand({C.Kind, PeerRole::Send, {File.string()}, C.Kind == PeerKind::CKermit}, End),
                                Outbox);
        WithinLimit([&] {
            while (!Closed && !Fired && !HasEnded(Sender))
                app::ProcessMessages();
        });
        PeerResult R = WaitPeer(Sender, DeadlineIn(PeerSeconds));
        EXPECT_TRUE(R.Succeeded()) << R.Describe();
    }
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    const auto Difference = FileDifference(File, Inbox / "window.bin");
    EXPECT_FALSE(Difference) << *Difference;
    EXPECT_EQ(InForce, C.Window);
    // Stop-and-wait spends a turnaround (twice the latency) on each data
    // packet; the window must have saved most of that.
    const double TurnaroundsSeconds = static_cast<double>(Packets) * 2 * LatencyMs / 1000.0;
    if (C.Window > 1 && C.Baud == 0) {
        EXPECT_LT(Seconds, TurnaroundsSeconds / 2) << Packets << " data packets";
    }
    // What our data fields would take with every control character (and
    // the prefix '#' with its 8-bit twin) prefixed: a windowed peer gets
    // most of them bare, one without windows gets them all prefixed, the
    // framing on top (and on a damaged line the packets sent again).
    if (C.WeSend && C.BitErrorRate == 0) {
        const std::uint64_t AllPrefixed = AllPrefixedSize(ReadFile(File));
        const std::uint64_t OnTheLine = Line.Stats().Bytes[0];
        if (C.Window > 1)
            EXPECT_LT(OnTheLine, AllPrefixed) << "control characters went bare";
        else
            EXPECT_GT(OnTheLine, AllPrefixed) << "every control character prefixed";
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, WindowInterop, ::testing::ValuesIn(Cases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace nuxkerm::interop
