// The noise on one direction of the simulated line: bytes lost and bits
// flipped, each independently with its own chance. Where the next event
// falls depends only on the position in the byte stream, never on how the
// stream was cut into reads, so a run repeats exactly from the same seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace nuxkerm::testing {

// Independent trials with chance Rate each, walked by drawing the distance
// to the next event (geometric), so that a rate of 1e-5 costs nothing per
// trial.
class EventGaps {
public:
    explicit EventGaps(uint64_t Seed) : rng_(Seed) {}

    // Rates outside [0, 1] (and NaN) are taken as the nearest bound.
    void SetRate(double Rate);
    double Rate() const { return rate_; }

    // The next Count trials: calls OnEvent(i) for each event, i counted from
    // the first of these trials, in increasing order. Returns how many.
    template <typename F> uint64_t Walk(uint64_t Count, F &&OnEvent)
    {
        if (rate_ <= 0.0)
            return 0;
        uint64_t I = 0;
        uint64_t Events = 0;
        while (gap_ < Count - I) {
            I += gap_;
            OnEvent(I);
            ++I;
            ++Events;
            gap_ = Draw();
        }
        gap_ -= Count - I;
        return Events;
    }

private:
    uint64_t Draw();

    std::mt19937_64 rng_;
    double rate_ = 0.0;
    uint64_t gap_ = 0; // trials before the next event
};

class LineNoise {
public:
    LineNoise(uint64_t DropSeed, uint64_t FlipSeed) : drops_(DropSeed), flips_(FlipSeed) {}

    void SetRates(double BitErrorRate, double DropRate);

    struct Result {
        size_t Kept = 0;       // bytes left at the front of the buffer
        uint64_t Dropped = 0;
        uint64_t Flipped = 0;  // bits, in the kept bytes only
    };
    // Loses bytes of Data[0, Len) (the kept ones close up at the front), then
    // flips bits of the kept ones, least significant bit first as on the wire.
    Result Apply(unsigned char *Data, size_t Len);

private:
    EventGaps drops_;
    EventGaps flips_;
};

} // namespace nuxkerm::testing
