// How long a sender waits for the answer to a packet. The wait counts from
// when the packet has left the line, and the line's speed is the port's
// until exchanges show the link to be slower (a modem or radio link behind a
// faster port): then frames are timed at the speed the link was seen to
// carry. The wait itself is the local TIME, doubled after each timeout of a
// packet (at most kMaxBackoff times) and back to TIME once a packet is
// answered at its first sending.
#pragma once

#include <array>
#include <cstdint>

namespace nuxkerm {

class TReplyTimer {
public:
    // At most this many doublings of the wait.
    static constexpr uint8_t kMaxBackoff = 3;
    // A link is taken for at most this many times slower than its port: one
    // peer that is slow to answer must not stretch every later wait without
    // bound.
    static constexpr uint32_t kMaxSlowness = 16;

    // The wait for an answer once the packet has left the line, in ms.
    uint32_t WaitMs(uint8_t TimeoutSeconds) const { return (TimeoutSeconds * 1000u) << Backoff; }
    uint8_t BackoffLevel() const { return Backoff; }

    void TimedOut()
    {
        if (Backoff < kMaxBackoff)
            ++Backoff;
    }
    // A packet answered at its first sending, ElapsedMs after it was
    // written, the line having carried Bytes either way meanwhile.
    void AnsweredFirstTime(uint32_t ElapsedMs, uint32_t Bytes);

    // The time one character takes on the link, in microseconds, for a port
    // whose own is PortMicros. The smaller of the last two measures counts,
    // so that one slow answer alone does not slow the link down.
    uint64_t CharMicros(uint64_t PortMicros) const;

private:
    uint8_t Backoff = 0;
    std::array<uint64_t, 2> Measured{}; // the last two measures, newest first
};

} // namespace nuxkerm
