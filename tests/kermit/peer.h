// The far side of the engine's tests: a scripted receiving peer, and two
// ways of connecting it to a TKermit (in-process through the frame writer,
// or on the virtual null-modem). Like the frames it speaks (frames.h), it is
// written from the protocol on its own, sharing no code with the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "frames.h"

namespace nuxkerm {
class TKermit;
}

namespace nuxkerm::testing {

// Runs Fn on the application thread, from its event loop (from any thread).
void PostToMain(std::function<void()> Fn);

// A receiving Kermit that answers every packet as a sound peer would; the
// test's Hook then sees the frame and the answers, and may change them (clear
// them for silence). Not thread-safe itself: the line runner calls it under
// its lock.
class ReceiverPeer {
public:
    std::function<void(const PeerFrame &F, std::vector<Bytes> &Replies)> Hook;
    // A frame for which Lose says true is lost on the line: it is counted
    // in Seen, but neither answered nor shown to the Hook.
    std::function<bool(const PeerFrame &F)> Lose;
    // A windowed data frame for which Damage says true comes damaged. The
    // peer NAKs the number it guesses for it, as C-Kermit does: right when
    // it has not NAKed that number yet; else one beyond its window.
    std::function<bool(const PeerFrame &F)> Damage;
    // With a window: packets ahead of a gap are kept without an answer and
    // acknowledged once it is filled, as C-Kermit does, rather than each
    // as it arrives.
    bool AcksInOrder = false;
    Bytes SendInit = SendInitField();
    // With more than one, data packets are taken as a sliding-window
    // receiver takes them: each acknowledged as it arrives, those ahead of
    // the one expected kept until their turn, and each one passed over
    // NAKed once. Set SendInit to offer the window.
    uint8_t Window = 1;

    std::vector<Bytes> Respond(const PeerFrame &F);

    std::vector<PeerFrame> Seen;
    std::string FileName;
    Bytes File;
    std::string Error; // data of an 'E' packet
    uint8_t Qbin = 0;  // the 8th-bit prefix agreed in the last 'S' exchange

    // How many frames of Type were seen.
    size_t Count(char Type) const;
    std::string Types() const; // "SFDDZB"

private:
    void Answer(const PeerFrame &F, std::vector<Bytes> &Replies);
    void AnswerWindowed(const PeerFrame &F, std::vector<Bytes> &Replies);
    Bytes NakOfDamaged(uint8_t Seq);
    int lastData_ = -1;
    // Windowed data: the number expected next, the fields kept ahead of it
    // (by number) and the numbers NAKed since they were passed over.
    uint8_t expected_ = 0;
    std::map<uint8_t, Bytes> held_;
    std::set<uint8_t> naked_;
};

// Connects a ReceiverPeer to a TKermit in-process: every frame the engine
// writes is parsed, and the peer's answers are queued to the engine from the
// event loop, as if they had come from the port.
class WirePeer {
public:
    WirePeer(TKermit &Kermit, ReceiverPeer &Peer);
    ~WirePeer();

private:
    TKermit &kermit_;
    ReceiverPeer &peer_;
    FrameParser parser_;
    std::shared_ptr<bool> alive_;
};

// Runs a ReceiverPeer on a device (the far end of the null-modem) in a thread
// of its own.
class LinePeer {
public:
    LinePeer(const std::string &Path, ReceiverPeer &Peer);
    ~LinePeer(); // stops the thread and closes the device

    // Waits until the line has been quiet for a moment (real time, bounded),
    // so that what the engine wrote last has reached the peer.
    void Settle();

    // Runs Fn with the peer, under the lock the thread answers under.
    template <class F>
    auto With(F &&Fn)
    {
        std::lock_guard<std::mutex> Lock(mutex_);
        return Fn(peer_);
    }

private:
    void Run();

    ReceiverPeer &peer_;
    int fd_ = -1;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> lastActivity_{0};
    std::thread thread_;
};

} // namespace nuxkerm::testing
