// The frame codec on its own: frames built and parsed back, the test peer's
// frames parsed, and the verdicts on short, damaged and hostile frames.
#include <gtest/gtest.h>

#include <array>

#include "frames.h"
#include "kermit/frame.h"

namespace nuxkerm {
namespace {

using frame::TVerdict;
using testing::Bytes;

struct RoundTrip {
    const char *Name;
    uint8_t Check;
    uint8_t Seq;
    char Type;
    std::size_t DataLen; // the data bytes, long-frame header not counted
    frame::TLineForm Form;
};

// The check a sender frames the row's packet with: the one in force, but
// the sum for a packet that starts a transaction.
uint8_t SentCheck(const RoundTrip &R) { return frame::ReadCheck(R.Type, R.Check); }

// The data field as a sender hands it over: a long frame's header first.
Bytes Field(const RoundTrip &R, const Bytes &Data)
{
    if (Data.size() <= frame::MaxShortField(SentCheck(R)))
        return Data;
    Bytes F(frame::kLongHeader);
    frame::WriteLongHeader(SentCheck(R), R.Seq, R.Type, static_cast<uint16_t>(Data.size()), F.data());
    F.insert(F.end(), Data.begin(), Data.end());
    return F;
}

Bytes Build(const RoundTrip &R, const Bytes &F)
{
    std::array<uint8_t, 1025> Out{};
    const uint16_t N =
        frame::BuildFrame(R.Form, SentCheck(R), R.Seq, R.Type, F.data(), static_cast<uint16_t>(F.size()), Out.data(), Out.size());
    return Bytes(Out.begin(), Out.begin() + N);
}

class FrameRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Built, then parsed back from every prefix: no verdict before the frame is
// whole, then the same packet; without pads and with CR, the very bytes the
// test peer frames.
TEST_P(FrameRoundTrip, ParsesBackWhatItBuilt)
{
    const RoundTrip &R = GetParam();
    Bytes Data(R.DataLen);
    for (std::size_t I = 0; I < Data.size(); ++I)
        Data[I] = static_cast<uint8_t>(I * 7);
    const Bytes Frame = Build(R, Field(R, Data));
    const std::size_t Pads = R.Form.PadCount;
    ASSERT_GT(Frame.size(), Pads + 1);
    EXPECT_EQ(Frame.back(), R.Form.Eol);
    const uint8_t *Start = Frame.data() + Pads;
    const std::size_t Whole = Frame.size() - Pads - 1;

    for (std::size_t N = 1; N < Whole; ++N) {
        const frame::TParsed P = frame::ParseFrame(Start, N, R.Check, 1000);
        ASSERT_EQ(P.Verdict, TVerdict::Incomplete) << N << " bytes";
        ASSERT_GT(P.Need, N);
        ASSERT_LE(P.Need, Whole);
    }
    const frame::TParsed P = frame::ParseFrame(Start, Frame.size() - Pads, R.Check, 1000);
    ASSERT_EQ(P.Verdict, TVerdict::Good);
    EXPECT_EQ(P.Need, Whole);
    EXPECT_EQ(P.Seq, R.Seq);
    EXPECT_EQ(P.Type, R.Type);
    EXPECT_EQ(Bytes(Start + P.Offset, Start + P.Offset + P.Len), Data);

    if (Pads == 0 && R.Form.Eol == 13) {
        EXPECT_EQ(Frame, testing::MakeFrame(R.Seq, R.Type, Data, SentCheck(R)));
    }
}

// Any one byte after MARK changed: never a good frame.
TEST_P(FrameRoundTrip, NoChangedByteParsesGood)
{
    const RoundTrip &R = GetParam();
    const Bytes Built = Build(R, Field(R, Bytes(R.DataLen, 'k')));
    const Bytes Frame(Built.begin() + R.Form.PadCount, Built.end() - 1);
    for (std::size_t I = 1; I < Frame.size(); ++I) {
        Bytes Bad = Frame;
        Bad[I] = static_cast<uint8_t>(Bad[I] ^ 0x01);
        EXPECT_NE(frame::ParseFrame(Bad.data(), Bad.size(), R.Check, 1000).Verdict, TVerdict::Good) << "byte " << I;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FrameRoundTrip,
    ::testing::Values(RoundTrip{"empty_ack_sum", 1, 0, 'Y', 0, {}},
                      RoundTrip{"empty_ack_crc", 3, 5, 'Y', 0, {}},
                      RoundTrip{"seq63_data_sum", 1, 63, 'D', 40, {}},
                      RoundTrip{"longest_ordinary_sum", 1, 1, 'D', 91, {}},
                      RoundTrip{"shortest_long_sum", 1, 1, 'D', 92, {}},
                      RoundTrip{"longest_ordinary_crc", 3, 2, 'D', 89, {}},
                      RoundTrip{"shortest_long_crc", 3, 2, 'D', 90, {}},
                      RoundTrip{"long_985_crc", 3, 9, 'D', 985, {}},
                      RoundTrip{"send_init_goes_with_sum", 3, 0, 'S', 13, {}},
                      RoundTrip{"command_goes_with_sum", 3, 0, 'G', 1, {}},
                      RoundTrip{"pads_and_lf", 1, 4, 'F', 12, {3, 0, 10}},
                      RoundTrip{"pads_long_crc", 3, 4, 'D', 300, {2, 'x', 13}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A 200-byte field numbered 3 under the sum: its length counts the check.
TEST(FrameLongHeader, CountsDataAndCheck)
{
    std::array<uint8_t, 3> H{};
    frame::WriteLongHeader(1, 3, 'D', 200, H.data());
    EXPECT_EQ(H, (std::array<uint8_t, 3>{34, 43, 55}));
    frame::WriteLongHeader(3, 3, 'D', 200, H.data());
    EXPECT_EQ(H[1], 32 + 203 % 95);
}

struct VerdictRow {
    const char *Name;
    Bytes Frame; // from MARK on
    TVerdict Verdict;
};

class FrameVerdict : public ::testing::TestWithParam<VerdictRow> {};

TEST_P(FrameVerdict, OnRawBytes)
{
    const VerdictRow &R = GetParam();
    EXPECT_EQ(frame::ParseFrame(R.Frame.data(), R.Frame.size(), 1, 1000).Verdict, R.Verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FrameVerdict,
    ::testing::Values(
        VerdictRow{"len_hash_empty_field", {1, '#', ' ', 'Y', 62}, TVerdict::Good},
        VerdictRow{"mark_with_8th_bit", {129, '#', ' ', 'Y', 62}, TVerdict::Good},
        VerdictRow{"len_bang_too_short", {1, '!', ' ', 'Y'}, TVerdict::BadHeader},
        VerdictRow{"len_quote_too_short", {1, '"', ' ', 'Y'}, TVerdict::BadHeader},
        VerdictRow{"len_below_32", {1, 5, ' ', 'Y'}, TVerdict::BadHeader},
        // Refused before any of the 1100 bytes it claims has come.
        VerdictRow{"long_header_check_wrong", {1, ' ', '!', 'D', '+', '/', '!'}, TVerdict::BadHeader},
        VerdictRow{"long_length_above_bound", {1, ' ', '!', 'D', 32 + 11, 32 + 60, 32 + 12}, TVerdict::BadHeader},
        VerdictRow{"wrong_check", {1, '#', ' ', 'Y', 63}, TVerdict::BadCheck},
        VerdictRow{"check_not_yet_there", {1, '$', ' ', 'D', 'x'}, TVerdict::Incomplete}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace nuxkerm
