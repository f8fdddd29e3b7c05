#include "line_noise.h"

#include <cmath>
#include <cstring>

namespace nuxkerm::testing {

void EventGaps::SetRate(double Rate)
{
    if (!(Rate > 0.0))
        Rate = 0.0;
    else if (Rate > 1.0)
        Rate = 1.0;
    if (Rate == rate_)
        return;
    rate_ = Rate;
    gap_ = rate_ > 0.0 ? Draw() : 0;
}

uint64_t EventGaps::Draw()
{
    if (rate_ >= 1.0)
        return 0;
    // U in (0, 1], so the logarithm is finite.
    const double U = static_cast<double>((rng_() >> 11) + 1) * 0x1p-53;
    const double Gap = std::floor(std::log(U) / std::log1p(-rate_));
    // Far beyond any stream a test sends, and still safe to add to.
    constexpr double Never = 0x1p62;
    return Gap >= Never ? static_cast<uint64_t>(Never) : static_cast<uint64_t>(Gap);
}

void LineNoise::SetRates(double BitErrorRate, double DropRate)
{
    flips_.SetRate(BitErrorRate);
    drops_.SetRate(DropRate);
}

LineNoise::Result LineNoise::Apply(unsigned char *Data, size_t Len)
{
    Result R;
    size_t Out = 0;  // end of the kept bytes
    size_t From = 0; // start of the bytes not yet looked at
    R.Dropped = drops_.Walk(Len, [&](uint64_t Lost) {
        const size_t Run = static_cast<size_t>(Lost) - From;
        if (Out != From)
            std::memmove(Data + Out, Data + From, Run);
        Out += Run;
        From = static_cast<size_t>(Lost) + 1;
    });
    if (Out != From)
        std::memmove(Data + Out, Data + From, Len - From);
    R.Kept = Out + (Len - From);

    R.Flipped = flips_.Walk(uint64_t{R.Kept} * 8, [&](uint64_t Bit) {
        Data[Bit / 8] ^= static_cast<unsigned char>(1u << (Bit % 8));
    });
    return R;
}

} // namespace nuxkerm::testing
