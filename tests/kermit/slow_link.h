// A link slower than its port, on a clock of its own: the engine's port is
// set to one speed while the link carries the frames at another, both ways,
// as a modem or radio link behind a faster port does. The engine writes
// through its frame writer; each frame reaches the peer once it has crossed
// the link whole, and the peer's answers reach the engine once they have
// crossed it back. Time moves only while the engine waits, straight to the
// next delivery when one is due sooner than the wait's end, so the timing
// seen is exact and costs no real time.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "app/clock.h"
#include "frames.h"
#include "peer.h"

namespace nuxkerm {
class TKermit;
}

namespace nuxkerm::testing {

class SlowLink final : public app::Clock {
public:
    // The link carries LinkBps, 10 bits a character. The engine is stopped
    // (its Abort) once LimitMs have passed, so a transfer that cannot end
    // ends all the same.
    SlowLink(TKermit &Kermit, ReceiverPeer &Peer, uint32_t LinkBps, uint32_t LimitMs);
    ~SlowLink() override;
    SlowLink(const SlowLink &) = delete;
    SlowLink &operator=(const SlowLink &) = delete;

    uint32_t TickCount() override { return static_cast<uint32_t>(nowUs_ / 1000u); }
    // Bytes that arrive meanwhile wait for the next Idle, as in a driver.
    void Sleep(uint32_t Ms) override { nowUs_ += uint64_t{Ms} * 1000u; }
    void Idle(uint32_t MaxMs) override;

    // When the engine wrote each frame (ms), with the frame as the peer read it.
    struct Written {
        uint32_t AtMs;
        PeerFrame Frame;
    };
    std::vector<Written> Sent;

private:
    void Write(const uint8_t *Frame, uint16_t Len);
    // Takes every delivery that is due by now.
    bool DeliverDue();

    struct Delivery {
        bool ToPeer;
        Bytes Data;
    };
    TKermit &kermit_;
    ReceiverPeer &peer_;
    uint64_t charUs_;
    uint64_t limitUs_;
    uint64_t nowUs_ = 0;
    uint64_t outFreeUs_ = 0; // when the link towards the peer is free again
    uint64_t inFreeUs_ = 0;  // and the way back
    std::multimap<uint64_t, Delivery> due_;
    FrameParser parser_;
    bool stopped_ = false;
};

} // namespace nuxkerm::testing
