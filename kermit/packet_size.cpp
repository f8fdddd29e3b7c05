#include "kermit/packet_size.h"

#include <algorithm>

namespace nuxkerm {

void TPacketSizer::SetCeiling(uint16_t Ceiling)
{
    Ceiling_ = Ceiling;
    if (Limit_ == 0 || Limit_ > Ceiling) {
        Limit_ = Ceiling;
        NewSpan();
    }
}

void TPacketSizer::Reset(uint16_t Ceiling)
{
    Limit_ = 0;
    Clean_ = 0;
    NewSpan();
    SetCeiling(Ceiling);
}

// Halving finds a length the line carries within a few packets; growing by
// half again after a clean run comes back to the ceiling on a sound line
// within a few dozen packets, and on a damaged one settles where about one
// packet in kCleanRun needs a second sending.
void TPacketSizer::Answered(bool Clean)
{
    if (!Clean)
        return Shrink();
    if (++Clean_ >= kCleanRun)
        Grow();
}

// The span ends early once enough of it is damaged, so that the packets
// built next are shorter at once. A ceiling of 981 on a line with bit
// errors 1e-4 (over half of such packets damaged) falls to a quarter or an
// eighth within a few spans and settles there, where a packet in eight or
// so is damaged; the isolated loss of a sound line never reaches
// kSpanDamaged.
void TPacketSizer::AnsweredInWindow(bool Clean, uint16_t BuiltAt)
{
    if (BuiltAt != Limit_)
        return;
    ++Span_;
    if (Clean) {
        if (++Clean_ >= kWindowCleanRun)
            return Grow();
    } else {
        Clean_ = 0;
        if (++SpanDamaged_ >= kSpanDamaged)
            return Shrink();
    }
    if (Span_ >= kSpan) {
        const int Run = Clean_;
        NewSpan();
        Clean_ = Run;
    }
}

void TPacketSizer::Shrink()
{
    const uint16_t Floor = std::min(kFloor, Ceiling_);
    Limit_ = std::max<uint16_t>(Floor, static_cast<uint16_t>(Limit_ / 2));
    NewSpan();
}

void TPacketSizer::Grow()
{
    Limit_ = static_cast<uint16_t>(std::min<int>(Ceiling_, Limit_ + Limit_ / 2));
    NewSpan();
}

} // namespace nuxkerm
