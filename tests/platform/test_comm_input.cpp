// The driver's treatment of received bytes: parity marks, stripping to the
// character size, PeChar and discarded NULs.
#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "comm/inputfilter.h"

namespace nuxkerm::comm::detail {
namespace {

// Starts from a zeroed DCB, so the baud rate, the stop bits and the XON/XOFF characters stay 0 and
// a row is decided by these four values alone.
DCB Options(uint8_t ByteSize, uint8_t Parity, uint16_t Flags, char PeChar = 0)
{
    DCB D{};
    D.ByteSize = ByteSize;
    D.Parity = Parity;
    D.Flags = Flags;
    D.PeChar = PeChar;
    return D;
}

// Out and Errors are totals over all of a row's chunks, not results per read. Errors must match
// exactly, so an extra bit fails the row as much as a missing one.
struct FilterCase {
    const char *Name;
    DCB Dcb;
    std::vector<std::string> Chunks; // the raw input, as separate reads
    std::string Out;
    uint16_t Errors;
};

// Named after the row, in test names and failure messages.
void PrintTo(const FilterCase &C, std::ostream *Os) { *Os << C.Name; }

class Filter : public ::testing::TestWithParam<FilterCase> {};

// One InputFilter serves all the chunks of a row, because it has to remember an unfinished mark
// from one read to the next. In marks_split_across_reads the first chunk ends in 0xFF, the second
// holds only the NUL, and the third begins with the faulty byte 'C'; the result is still one 'C'
// with CE_RXPARITY.
TEST_P(Filter, DeliversTheDataAndFlagsTheErrors)
{
    const FilterCase &C = GetParam();
    InputFilter F;
    F.Configure(C.Dcb);
    std::string Out;
    uint16_t Errors = 0;
    for (const std::string &Chunk : C.Chunks) {
        // The output buffer is exactly as long as the chunk, which is enough only because the
        // filter never expands its input.
        std::string Buf(Chunk.size(), '?');
        const size_t N = F.Filter(reinterpret_cast<const uint8_t *>(Chunk.data()), Chunk.size(),
                                  reinterpret_cast<uint8_t *>(Buf.data()), Errors);
        ASSERT_LE(N, Chunk.size());
        Out.append(Buf, 0, N);
    }
    EXPECT_EQ(Out, C.Out);
    EXPECT_EQ(Errors, C.Errors);
}

using S = std::string;
// Without this flag 0xFF is ordinary data, as no_marks_without_checking shows.
const uint16_t Check = DCB_FPARITY;

// Inputs containing a NUL carry an explicit length, since the literal would otherwise end there.
// Literals are split before letters such as 'C' because a hex escape would swallow them. In
// seven_bits_with_marks, FF FF becomes one FF, stripped to 7F, and FF 00 C1 becomes 41 with an
// error. Stripping comes before the NUL test: with seven bits 0x80 turns into 0 and is discarded.
INSTANTIATE_TEST_SUITE_P(
    InputFilter, Filter,
    ::testing::Values(
        FilterCase{"eight_bits_pass_unchanged", Options(8, NOPARITY, 0), {S("\xff\x00\x80\x7f", 4)}, S("\xff\x00\x80\x7f", 4), 0},
        FilterCase{"doubled_ff_is_one_ff", Options(8, EVENPARITY, Check), {S("a\xff\xff" "b")}, S("a\xff" "b"), 0},
        FilterCase{"parity_mark_gives_byte_and_flag", Options(8, EVENPARITY, Check), {S("a\xff\x00" "Cb", 5)}, S("aCb"), CE_RXPARITY},
        FilterCase{"mark_without_parity_is_framing", Options(8, NOPARITY, Check), {S("\xff\x00" "C", 3)}, S("C"), CE_FRAME},
        FilterCase{"break_mark_gives_no_byte", Options(8, NOPARITY, Check), {S("a\xff\x00\x00" "b", 5)}, S("ab"), CE_BREAK},
        FilterCase{"pechar_replaces_faulty_byte", Options(8, ODDPARITY, Check | DCB_FPECHAR, '~'), {S("\xff\x00" "Cd", 4)}, S("~d"), CE_RXPARITY},
        FilterCase{"pechar_leaves_good_bytes", Options(8, ODDPARITY, DCB_FPECHAR, '~'), {S("Cd")}, S("Cd"), 0},
        FilterCase{"marks_split_across_reads", Options(8, EVENPARITY, Check), {S("a\xff"), S("\x00", 1), S("C\xff"), S("\xff")}, S("aC\xff"), CE_RXPARITY},
        FilterCase{"stray_byte_after_ff_drops_the_ff", Options(8, EVENPARITY, Check), {S("\xff" "A")}, S("A"), 0},
        FilterCase{"no_marks_without_checking", Options(8, EVENPARITY, 0), {S("\xff\x00" "C", 3)}, S("\xff\x00" "C", 3), 0},
        FilterCase{"seven_bits_strip_the_eighth", Options(7, NOPARITY, 0), {S("\xc1\x80\x7f")}, S("\x41\x00\x7f", 3), 0},
        FilterCase{"five_bits_keep_five", Options(5, NOPARITY, 0), {S("\xff\x21")}, S("\x1f\x01"), 0},
        FilterCase{"seven_bits_with_marks", Options(7, EVENPARITY, Check), {S("\xff\xff\xff\x00\xc1", 5)}, S("\x7f\x41"), CE_RXPARITY},
        FilterCase{"nuls_discarded", Options(8, NOPARITY, DCB_FNULL), {S("a\x00" "b\x00", 4)}, S("ab"), 0},
        FilterCase{"stripped_to_nul_is_discarded", Options(7, NOPARITY, DCB_FNULL), {S("\x80" "a")}, S("a"), 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The lone 0xFF is held back, hence the count of 0. If Configure kept that state, the NUL that
// follows would be taken for the second byte of a mark and not delivered as data.
TEST(InputFilter, HalfReadMarkIsForgottenWhenCheckingGoesOff)
{
    InputFilter F;
    F.Configure(Options(8, EVENPARITY, Check));
    uint8_t Out[4];
    uint16_t Errors = 0;
    const uint8_t Ff = 0xFF;
    EXPECT_EQ(F.Filter(&Ff, 1, Out, Errors), 0u);
    F.Configure(Options(8, EVENPARITY, 0));
    const uint8_t Nul = 0x00;
    ASSERT_EQ(F.Filter(&Nul, 1, Out, Errors), 1u);
    EXPECT_EQ(Out[0], 0x00);
    EXPECT_EQ(Errors, 0);
}

// Whatever arrives, one read never gives more bytes than it took in: the
// driver reads no more than the caller's buffer holds.
TEST(InputFilter, NeverGivesMoreBytesThanItTakes)
{
    // A fixed seed repeats the same input on each run, so that a failure can be reproduced.
    std::mt19937 Random(1234);
    std::uniform_int_distribution<int> Pick(0, 3);
    std::uniform_int_distribution<size_t> Len(1, 9);
    for (uint16_t Flags : {uint16_t{Check}, uint16_t(Check | DCB_FPECHAR), uint16_t(Check | DCB_FNULL)}) {
        // The filter lives through all 2000 rounds, so marks left open by one short read are
        // completed by a later one.
        InputFilter F;
        F.Configure(Options(7, EVENPARITY, Flags, 'x'));
        uint16_t Errors = 0;
        for (int Round = 0; Round < 2000; ++Round) {
            std::vector<uint8_t> In(Len(Random));
            for (uint8_t &B : In)
                B = std::array<uint8_t, 4>{0xFF, 0x00, 0x41, 0xFF}[static_cast<size_t>(Pick(Random))];
            // Eight guard bytes follow the space the filter may use. With seven data bits and 'x'
            // as PeChar it cannot produce 0xEE itself, so a changed guard always means a stray
            // write.
            std::vector<uint8_t> Out(In.size() + 8, 0xEE);
            const size_t N = F.Filter(In.data(), In.size(), Out.data(), Errors);
            ASSERT_LE(N, In.size());
            for (size_t I = In.size(); I < Out.size(); ++I)
                ASSERT_EQ(Out[I], 0xEE) << "wrote past the count it was given";
        }
    }
}

} // namespace
} // namespace nuxkerm::comm::detail
