// The frame arriving at the end of the receive queue, followed as its bytes
// come: how many more the line must bring before it is whole, its end of line
// included. The port is told that count, so that it can gather a short
// answer before it wakes the engine instead of waking it for each byte.
//
// The count is a guess and needs to be no more: too small, and the engine is
// woken early and looks again; too large, and the port's hold, which is
// bounded, ends first. Nothing here decides what is received.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kermit/chars.h"
#include "kermit/check.h"
#include "kermit/frame.h"

namespace nuxkerm {

class TArrival {
public:
    // Nothing of a frame has come yet.
    void Reset()
    {
        begun_ = false;
        seen_ = 0;
    }

    // Bytes that came, in order. A MARK among them begins a new frame.
    void Feed(const uint8_t *Bytes, std::size_t Len)
    {
        if (Len == 0)
            return;
        std::size_t From = 0;
        for (std::size_t I = Len; I-- > 0;) {
            if ((Bytes[I] & 127) == frame::kMark) {
                begun_ = true;
                seen_ = 0;
                From = I;
                break;
            }
        }
        if (!begun_)
            return;
        const std::size_t N = Len - From;
        if (seen_ < head_.size())
            std::memcpy(head_.data() + seen_, Bytes + From, std::min(N, head_.size() - seen_));
        seen_ = seen_ + N > kMaxSeen ? kMaxSeen : seen_ + N;
    }

    // How many more bytes complete the frame under way, or the shortest one
    // there can be under the check when none has begun; at least 1.
    uint16_t More(uint8_t Check) const
    {
        const std::size_t Shortest = frame::kOverhead + CheckLength(Check);
        std::size_t Whole = Shortest;
        if (begun_ && seen_ >= 2) {
            const uint8_t Len = unchar(head_[1]);
            if (Len != 0)
                Whole = 2u + Len + 1u; // MARK, LEN, what LEN counts, end of line
            else if (seen_ >= 6)       // a long frame: its header gives the length
                Whole = frame::kMaxHead + unchar(head_[4]) * 95u + unchar(head_[5]) + 1u;
            else
                Whole = frame::kMaxHead + CheckLength(Check) + 1u;
        }
        const std::size_t Seen = begun_ ? seen_ : 0;
        return static_cast<uint16_t>(Whole > Seen ? std::min<std::size_t>(Whole - Seen, UINT16_MAX) : 1);
    }

private:
    static constexpr std::size_t kMaxSeen = UINT16_MAX;
    bool begun_ = false;
    std::size_t seen_ = 0; // from MARK on
    std::array<uint8_t, frame::kMaxHead> head_{};
};

} // namespace nuxkerm
