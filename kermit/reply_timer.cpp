/*
 * Turns answered exchanges into a per-character time for the link.
 */
#include "kermit/reply_timer.h"

#include <algorithm>

namespace nuxkerm {

void TReplyTimer::AnsweredFirstTime(uint32_t ElapsedMs, uint32_t Bytes)
{
    Backoff = 0;
    if (Bytes == 0)
        return;
    Measured[1] = Measured[0];
    Measured[0] = uint64_t{ElapsedMs} * 1000u / Bytes;
}

uint64_t TReplyTimer::CharMicros(uint64_t PortMicros) const
{
    // Until two measures exist the minimum is 0, so the clamp gives PortMicros.
    const uint64_t Seen = std::min(Measured[0], Measured[1]);
    return std::clamp(Seen, PortMicros, PortMicros * kMaxSlowness);
}

} // namespace nuxkerm
