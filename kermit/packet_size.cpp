#include "kermit/packet_size.h"

#include <algorithm>

namespace nuxkerm {

void TPacketSizer::SetCeiling(uint16_t Ceiling)
{
    Ceiling_ = Ceiling;
    if (Limit_ == 0 || Limit_ > Ceiling)
        Limit_ = Ceiling;
}

void TPacketSizer::Reset(uint16_t Ceiling)
{
    Limit_ = 0;
    Clean_ = 0;
    SetCeiling(Ceiling);
}

// Halving finds a length the line carries within a few packets; growing by
// half again after a clean run comes back to the ceiling on a sound line
// within a few dozen packets, and on a damaged one settles where about one
// packet in kCleanRun needs a second sending.
void TPacketSizer::Answered(bool Clean)
{
    const uint16_t Floor = std::min(kFloor, Ceiling_);
    if (!Clean) {
        Clean_ = 0;
        Limit_ = std::max<uint16_t>(Floor, static_cast<uint16_t>(Limit_ / 2));
        return;
    }
    if (++Clean_ < kCleanRun)
        return;
    Clean_ = 0;
    Limit_ = static_cast<uint16_t>(std::min<int>(Ceiling_, Limit_ + Limit_ / 2));
}

} // namespace nuxkerm
