#include "kermit/packet_size.h"

#include <algorithm>
#include <cmath>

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
// errors 1e-4 (over half of such packets damaged) shows kEvidence within
// the first half dozen packets; the isolated loss of a sound line never
// does, nor reaches kSpanDamaged.
void TPacketSizer::AnsweredInWindow(bool Clean, uint16_t BuiltAt)
{
    if (BuiltAt != Limit_)
        return;
    ++Span_;
    ++Judged_;
    if (Clean) {
        Evidence_ = std::max(0, Evidence_ - kCleanWeight);
        if (++Clean_ >= kWindowCleanRun)
            return Grow();
    } else {
        Clean_ = 0;
        ++Damaged_;
        Evidence_ += kDamagedWeight;
        if (++SpanDamaged_ >= kSpanDamaged || Evidence_ >= kEvidence)
            return ShrinkInWindow();
    }
    if (Span_ >= kSpan)
        Span_ = SpanDamaged_ = 0;
}

// L / (L + a) * (1 - q)^(L + a) is largest where L (L + a) = a / -ln(1 - q).
double TPacketSizer::BestLength(double PerByte)
{
    const double A = kFrameAround;
    const double Q = -std::log1p(-std::min(PerByte, 0.5));
    return (std::sqrt(A * A + 4 * A / Q) - A) / 2;
}

// Halving takes a few steps to come down from a long ceiling to what a
// badly damaged line carries, each step paid in packets sent twice or
// more. So the length falls at once to the one that carries most through
// the damage its packets have shown (as a chance per byte), when that is
// shorter than half, down to an eighth; growing again finds the rest.
void TPacketSizer::ShrinkInWindow()
{
    // A share of the packets through; none through counts as half of one.
    const double Through = (Judged_ > Damaged_ ? Judged_ - Damaged_ : 0.5) / Judged_;
    const double PerByte = -std::expm1(std::log(Through) / (Limit_ + kFrameAround));
    const double Best = std::max(BestLength(PerByte), static_cast<double>(Limit_ / kMostCut));
    const uint16_t Floor = std::min(kFloor, Ceiling_);
    Limit_ = std::max(Floor, static_cast<uint16_t>(std::min<double>(Limit_ / 2, Best)));
    NewSpan();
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
