// The attribute packet's field, built and parsed, its dates, and the line
// ends of a text file on their way to the disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "kermit/attributes.h"
#include "kermit/text_lines.h"

namespace nuxkerm {
namespace {

// Dates are local time on both sides; the tests fix the zone.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *Old = std::getenv("TZ");
        // Copied before setenv, which may invalidate the pointer getenv gave. An unset TZ is kept
        // as nullopt, apart from an empty one, so that TearDown can unset it again.
        Saved = Old ? std::optional<std::string>(Old) : std::nullopt;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    void TearDown() override
    {
        if (Saved)
            ::setenv("TZ", Saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::optional<std::string> Saved;
};

// 2020-05-06 07:08:09 in Berlin (summer time, UTC+2).
constexpr std::int64_t kMay6 = 1588741689;

using AttributesField = LocalZone;

TEST_F(AttributesField, BuiltAndParsedBack)
{
    TFileAttributes A;
    A.Text = false;
    A.Modified = kMay6;
    A.Length = 3000;
    const std::string Field = BuildAttributes(A);
    // Each attribute is a tag, a length character (the length plus 32) and the value: '1' is 49,
    // so 17 characters of date follow it, and '$' is 36, for the 4 digits of 3000. The '!' value
    // is the length in K, rounded up to 3.
    EXPECT_EQ(Field, "\"\"B8#120200506 07:08:09!!31$3000");
    const TFileAttributes B = ParseAttributes(Field);
    EXPECT_EQ(B.Text, false);
    EXPECT_EQ(B.Modified, kMay6);
    // The exact length under tag '1' wins over the 3 K under '!', which would give 3072.
    EXPECT_EQ(B.Length, 3000u);
    EXPECT_EQ(B.LengthTag, '1');
    EXPECT_EQ(BuildAttributes({}), "");

    A.System = "U1";
    EXPECT_EQ(BuildAttributes(A), ".\"U1\"\"B8#120200506 07:08:09!!31$3000") << "the system type first";
    EXPECT_EQ(ParseAttributes(BuildAttributes(A)).System, "U1");
}

TEST_F(AttributesField, ParsesWhatPeersSend)
{
    struct Row {
        const char *Name;
        std::string Field;
        std::optional<bool> Text;
        std::optional<std::int64_t> Modified;
        std::optional<std::uint64_t> Length;
    };
    // A length given in K alone counts 1024 bytes each, and a date without its time means
    // midnight, without its seconds second 0. The nineteen nines fit an unsigned 64-bit number but
    // not a signed one. In the cut-off row '+' promises 11 characters and 3 follow, yet the type
    // before it is kept. The last row's literal is split so that \x05 does not take the digits
    // after it as hex.
    const Row Rows[] = {
        // C-Kermit in text mode, unknown tags among the known.
        {"ckermit_text", ".\"U1\"#AMJ#120200506 07:08:09!!11\"23,#644-!3@ ", true, kMay6, 23},
        {"binary_k_length_only", "\"\"B8!#123", false, std::nullopt, 123 * 1024},
        {"short_date_no_time", "#&200506", std::nullopt, kMay6 - (7 * 3600 + 8 * 60 + 9), std::nullopt},
        {"date_without_seconds", "#.20200506 07:08", std::nullopt, kMay6 - 9, std::nullopt},
        {"bad_date_ignored", "#120201306 07:08:09", std::nullopt, std::nullopt, std::nullopt},
        {"bad_length_ignored", "1$12x4", std::nullopt, std::nullopt, std::nullopt},
        {"length_beyond_any_file_ignored", "13" + std::string(19, '9'), std::nullopt, std::nullopt, std::nullopt},
        {"cut_off_value_ignored", "\"\"B81+123", false, std::nullopt, std::nullopt},
        {"empty", "", std::nullopt, std::nullopt, std::nullopt},
        {"length_char_below_space", std::string("1\x05" "12"), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        const TFileAttributes A = ParseAttributes(R.Field);
        EXPECT_EQ(A.Text, R.Text);
        EXPECT_EQ(A.Modified, R.Modified);
        EXPECT_EQ(A.Length, R.Length);
    }
    EXPECT_TRUE(AttributesRefused("N1"));
    EXPECT_FALSE(AttributesRefused("Y"));
    EXPECT_FALSE(AttributesRefused(""));
}

// CR LF pairs become LF wherever the packets split them; a lone CR stays.
TEST(CrlfToLf, AcrossAnySplit)
{
    // Of the two CRs after "two" only the second belongs to a pair, so the first stays. The CR at
    // the very end has nothing after it to decide by.
    const std::string In = "one\r\ntwo\r\r\nlone\rcr\r\n\r\nend\r";
    const std::string Expect = "one\ntwo\r\nlone\rcr\n\nend\r";
    // Both ends are included, so one of the two calls gets no input at all there. A cut at 4 parts
    // the first CR from its LF.
    for (std::size_t Cut = 0; Cut <= In.size(); ++Cut) {
        TCrlfToLf Lines;
        std::vector<uint8_t> Out(In.size() + 2);
        const auto *Bytes = reinterpret_cast<const uint8_t *>(In.data());
        std::size_t N = Lines.Convert(Bytes, Cut, Out.data());
        N += Lines.Convert(Bytes + Cut, In.size() - Cut, Out.data() + N);
        // A CR that ended the input may still be held back, waiting for an LF; Finish writes it
        // out.
        N += Lines.Finish(Out.data() + N);
        EXPECT_EQ(std::string(Out.begin(), Out.begin() + static_cast<std::ptrdiff_t>(N)), Expect) << "cut at " << Cut;
    }
}

} // namespace
} // namespace nuxkerm
