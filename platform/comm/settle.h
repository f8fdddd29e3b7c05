// When a receive notification goes out: at once, or after a short hold that
// lets a line which brings its bytes one by one gather a few first.
//
// A window asks, with its receive threshold, to hear when that many bytes
// wait; it must hear of fewer too, or the end of a message would never be
// read. The driver looks when the device has input, and:
//
// - tells at once when the threshold count waits, when more than two bytes
//   came together (a burst: a fast line, a UART's FIFO), and when the line
//   was quiet for two character times since a read emptied the queue (a
//   lone byte, the first of a message);
// - tells at once, too, the first bytes of a trickle, up to ShortMessage:
//   a peer that waits for a short reply (an acknowledgement) would wait for
//   the hold as well;
// - but when the window has said how many more bytes complete what it is
//   reading (ExpectComm) and that is a short message, a lone byte or the
//   first of a trickle is held for as long as the line needs to bring the
//   rest, up to MaxHold: the window can do nothing with fewer, and one
//   wake-up then takes a whole acknowledgement instead of one per byte;
// - otherwise, on a line still trickling, holds the notification for
//   HoldChars character times, in whole milliseconds from MinHold to
//   MaxHold and no longer than the line needs to bring the rest of the
//   threshold, while the watch is off; then it tells whatever waits. When
//   the window said how much completes its message (a long packet under
//   way), the hold is MaxHold and ends no later than the line needs to
//   bring that rest. No byte waits longer.
//
// At 38400 bps the bytes of a long packet come 0.26 ms apart: without the
// hold the window would be woken for nearly every one, at the price of an
// event and a dozen system calls; with it, about once for five. The hold is
// a plain deadline, not pushed back by bytes that come meanwhile: telling
// when the line falls quiet would take a look every character time, which
// costs about what it saves. It does delay the last bytes of a packet, by
// half a hold on average: at 38400 bps about half a millisecond, two tenths
// of a per cent of a stop-and-wait exchange of 1000-byte packets. A packet
// whose length the window knows is held the longest hold, 4 ms (fifteen
// characters at 38400 bps), at no such price: the hold ends by when its
// last byte can have come, and only the rounding to whole milliseconds
// delays that byte.
//
// An acknowledgement of known length at 38400 bps (8 bytes, 1.8 ms) is held
// 2 ms from its first byte, whole milliseconds being what the timers keep:
// one wake-up instead of eight, for about 0.4 ms more per exchange, 1.3 %
// of a stop-and-wait exchange of 94-byte packets and 0.15 % of one of
// 1000-byte packets. Below 19200 bps its rest takes longer than MaxHold,
// and it goes as any short message.
//
// The rule only decides; notify.cpp watches the device and keeps the time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "comm/rates.h"
#include "nuxkerm.h"

namespace nuxkerm::comm::detail {

using SettleClock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;
using Millis = std::chrono::milliseconds;

// The hold, in character times.
inline constexpr int HoldChars = 2;

// The bounds of a hold. The event loop's timers count whole milliseconds,
// so a fast line is held for one (four characters at 38400 bps). On a slow
// line a byte is never held longer than MaxHold, and where a hold would not
// even see the next byte come (below 4800 bps) there is none.
inline constexpr Millis MinHold{1};
inline constexpr Millis MaxHold{4};

// Bytes that may come together and still count as a trickle (a scheduler
// that runs the driver late finds two).
inline constexpr size_t TrickleBytes = 2;

// A pause of more than this many character times after a read means the
// line went quiet.
inline constexpr int QuietChars = 2;

// A trickle is held only once it has brought more than this.
inline constexpr size_t ShortMessage = 8;

// How long one character takes on the line: start bit, data bits, parity
// bit and stop bits at the record's speed. Zero when the speed is unknown.
inline Micros CharacterTime(const DCB &Dcb)
{
    const auto Speed = SpeedFromField(Dcb.BaudRate);
    const uint32_t Bps = Speed ? BitsPerSecond(*Speed) : 0;
    if (Bps == 0)
        return Micros{0};
    // In half bits, for the one and a half stop bits.
    const unsigned StopHalves = Dcb.StopBits == TWOSTOPBITS ? 4 : Dcb.StopBits == ONE5STOPBITS ? 3 : 2;
    const unsigned HalfBits = 2u * (1u + Dcb.ByteSize + (Dcb.Parity != NOPARITY ? 1u : 0u)) + StopHalves;
    return Micros{(HalfBits * 1'000'000ull / 2u + Bps - 1) / Bps};
}

class ReceiveSettle {
public:
    // The window's receive threshold: 1 or less (0, -1) asks for every byte
    // at once. A threshold beyond the input queue means a full queue.
    void SetThreshold(int Threshold, size_t QueueSize)
    {
        threshold_ = Threshold <= 1 ? 1 : std::min(static_cast<size_t>(Threshold), std::max<size_t>(QueueSize, 1));
    }

    size_t Threshold() const { return threshold_; }

    // The window's word that Count more bytes complete what it has begun
    // reading; 0: it cannot say.
    void Expect(size_t Count) { expected_ = Count; }
    size_t Expected() const { return expected_; }

    // A read found the input queue empty at Now.
    void Drained(SettleClock::time_point Now) { drainedAt_ = Now; }

    // Waiting bytes (at least one, none of them told yet) are found at Now on
    // a line whose characters take CharTime: how long their notification
    // waits. Zero: it goes at once.
    Millis HoldFor(SettleClock::time_point Now, size_t Waiting, Micros CharTime)
    {
        const bool Small = Waiting <= TrickleBytes;
        const bool InStream = Small && drainedAt_ && CharTime.count() > 0 && Now - *drainedAt_ <= QuietChars * CharTime;
        // A burst starts no trickle; a byte after a quiet line may.
        streamBytes_ = InStream ? std::min(streamBytes_ + Waiting, ShortMessage + 1) : Small ? Waiting : 0;
        if (Small && expected_ > Waiting && expected_ <= ShortMessage && CharTime.count() > 0) {
            const auto ToExpected = std::chrono::ceil<Millis>(static_cast<int64_t>(expected_ - Waiting) * CharTime);
            if (ToExpected <= MaxHold) {
                // What comes after the hold is the rest of a trickle.
                streamBytes_ = ShortMessage + 1;
                return ToExpected;
            }
        }
        // What the window wants told: its threshold, or less when it knows
        // that less completes its message.
        const size_t Want = expected_ > 0 ? std::min(expected_, threshold_) : threshold_;
        if (!InStream || streamBytes_ <= ShortMessage || Waiting >= Want)
            return Millis{0};
        // A window that has said how much completes its message can do
        // nothing with less: the hold is the longest, and still ends by
        // when the message can have come.
        const Millis Hold = expected_ > Waiting
                                ? MaxHold
                                : std::clamp(std::chrono::round<Millis>(HoldChars * CharTime), MinHold, MaxHold);
        if (Hold < CharTime)
            return Millis{0};
        const Micros ToThreshold = static_cast<int64_t>(Want - Waiting) * CharTime;
        return std::min(Hold, std::chrono::ceil<Millis>(ToThreshold));
    }

private:
    size_t threshold_ = 1;
    size_t expected_ = 0;
    std::optional<SettleClock::time_point> drainedAt_;
    size_t streamBytes_ = 0; // of the trickle under way, as far as seen
};

} // namespace nuxkerm::comm::detail
