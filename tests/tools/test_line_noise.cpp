/*
 * Checks the noise generator on plain byte buffers, with no terminal involved. Feed sends one
 * input through a fresh generator in pieces of chosen sizes and gathers the surviving bytes and
 * summed counts in an Outcome. The parameterised tests compare that with another way of cutting
 * the same input, with the configured rates or with an exact XOR mask. The last test calls the
 * generator directly, because it changes the rates halfway through a buffer.
 */
#include "line_noise.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace nuxkerm::testing {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes RandomBytes(size_t Len, uint64_t Seed)
{
    std::mt19937_64 Rng(Seed);
    Bytes Out(Len);
    for (auto &B : Out)
        B = static_cast<unsigned char>(Rng());
    return Out;
}

struct Outcome {
    Bytes Data;
    uint64_t Dropped = 0;
    uint64_t Flipped = 0;
};

// Feeds In through fresh noise, cut into pieces of the given sizes (cycled).
Outcome Feed(double Ber, double Drop, const Bytes &In, const std::vector<size_t> &Pieces)
{
    // The seeds are the same on each call, so two calls with equal rates and input can differ only
    // through the cuts.
    LineNoise Noise(11, 22);
    Noise.SetRates(Ber, Drop);
    Outcome Out;
    size_t Pos = 0;
    for (size_t I = 0; Pos < In.size(); ++I) {
        // The last piece is clamped to what is left: with pieces {4096, 13} and 50000 bytes,
        // twelve rounds of 4109 make 49308, and the next 4096 shrinks to 692.
        const size_t Len = std::min(Pieces[I % Pieces.size()], In.size() - Pos);
        // Apply works in place and leaves the survivors at the front, so it gets a copy, of which
        // only the first R.Kept bytes count.
        Bytes Piece(In.begin() + static_cast<long>(Pos), In.begin() + static_cast<long>(Pos + Len));
        const auto R = Noise.Apply(Piece.data(), Piece.size());
        Out.Data.insert(Out.Data.end(), Piece.begin(), Piece.begin() + static_cast<long>(R.Kept));
        Out.Dropped += R.Dropped;
        Out.Flipped += R.Flipped;
        Pos += Len;
    }
    return Out;
}

struct RateCase {
    const char *Name;
    double Ber;
    double Drop;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const RateCase &C, std::ostream *Os) { *Os << C.Name; }

class LineNoiseChunking : public ::testing::TestWithParam<RateCase> {};

// However the stream is cut into reads, the same bytes are lost and the same
// bits flipped: that is what makes a run with one seed repeat.
TEST_P(LineNoiseChunking, SplitsDoNotChangeTheOutcome)
{
    const RateCase &C = GetParam();
    const Bytes In = RandomBytes(50000, 5);
    const Outcome Whole = Feed(C.Ber, C.Drop, In, {In.size()});
    for (const auto &Pieces : std::vector<std::vector<size_t>>{{1}, {7, 300, 1}, {4096, 13}}) {
        const Outcome Split = Feed(C.Ber, C.Drop, In, Pieces);
        EXPECT_TRUE(Split.Data == Whole.Data) << "pieces of " << Pieces[0];
        EXPECT_EQ(Split.Dropped, Whole.Dropped);
        EXPECT_EQ(Split.Flipped, Whole.Flipped);
    }
    EXPECT_EQ(Whole.Data.size() + Whole.Dropped, In.size());
    // Only when nothing is dropped do input and output share their positions, so that differing
    // bits can be counted index by index.
    if (C.Drop == 0.0) {
        uint64_t Differing = 0;
        for (size_t I = 0; I < In.size(); ++I)
            Differing += static_cast<uint64_t>(
                std::popcount(static_cast<unsigned>(In[I] ^ Whole.Data[I])));
        EXPECT_EQ(Differing, Whole.Flipped);
    }
    // The counts follow the rates: within five standard deviations.
    const double Bits = 8.0 * static_cast<double>(Whole.Data.size());
    // Flips are expected among surviving bytes only. At rates 1e-2 and 0.1 about 45000 bytes stay,
    // so 360000 bits give 3600 flips, give or take 301; counting flips in lost bytes too would
    // give about 4000 and fail.
    EXPECT_NEAR(static_cast<double>(Whole.Flipped), Bits * C.Ber, 5 * std::sqrt(Bits * C.Ber) + 1);
    const double N = static_cast<double>(In.size());
    EXPECT_NEAR(static_cast<double>(Whole.Dropped), N * C.Drop, 5 * std::sqrt(N * C.Drop) + 1);
}

INSTANTIATE_TEST_SUITE_P(Rates, LineNoiseChunking,
                         ::testing::Values(RateCase{"bit_errors_only", 1e-2, 0.0},
                                           RateCase{"drops_only", 0.0, 0.1},
                                           RateCase{"errors_and_drops", 1e-2, 0.1},
                                           RateCase{"rare_events", 1e-5, 1e-4}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

struct EdgeCase {
    const char *Name;
    double Ber;
    double Drop;
    size_t Kept;
    unsigned char Mask; // every kept byte is XORed with this
};

void PrintTo(const EdgeCase &C, std::ostream *Os) { *Os << C.Name; }

class LineNoiseEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(LineNoiseEdges, ExtremeRates)
{
    const EdgeCase &C = GetParam();
    const Bytes In = RandomBytes(1000, 9);
    const Outcome Out = Feed(C.Ber, C.Drop, In, {100});
    // Fatal on a mismatch, because the loop below indexes Out.Data up to C.Kept.
    ASSERT_EQ(Out.Data.size(), C.Kept);
    for (size_t I = 0; I < C.Kept; ++I)
        ASSERT_EQ(Out.Data[I], In[I] ^ C.Mask) << "byte " << I;
    EXPECT_EQ(Out.Flipped, std::popcount(C.Mask) * C.Kept);
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(Rates, LineNoiseEdges,
                         ::testing::Values(EdgeCase{"clean_line", 0.0, 0.0, 1000, 0x00},
                                           EdgeCase{"every_bit_flips", 1.0, 0.0, 1000, 0xff},
                                           EdgeCase{"every_byte_lost", 0.0, 1.0, 0, 0x00},
                                           EdgeCase{"rates_above_one_are_one", 7.0, 0.0, 1000, 0xff},
                                           EdgeCase{"negative_and_nan_are_zero", -1.0, NaN, 1000, 0x00}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// At rate 1 the first 50 bytes have all 8 bits flipped, 400 in total, turning 0x55 into 0xaa.
// Bytes 49 and 50 sit on either side of the change and show that it starts exactly with the next
// call.
TEST(LineNoise, RateChangeTakesEffectFromThere)
{
    LineNoise Noise(1, 2);
    Bytes Data(100, 0x55);
    Noise.SetRates(1.0, 0.0);
    EXPECT_EQ(Noise.Apply(Data.data(), 50).Flipped, 400u);
    Noise.SetRates(0.0, 0.0);
    EXPECT_EQ(Noise.Apply(Data.data() + 50, 50).Flipped, 0u);
    EXPECT_EQ(Data[49], 0xaa);
    EXPECT_EQ(Data[50], 0x55);
}

} // namespace
} // namespace nuxkerm::testing
