// Data fields: encoding from the file being sent, decoding of what arrives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "files/files.h"
#include "kermit/chars.h"
#include "kermit/kermit.h"
#include "peer.h"

namespace nuxkerm {
namespace {

using testing::Bytes;
using testing::ToBytes;

// A file of this process's own: ctest runs tests side by side.
std::string WriteTemp(const std::string &Name, const Bytes &Content)
{
    const std::string Path = ::testing::TempDir() + std::to_string(::getpid()) + "." + Name;
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before the path is handed back for reading.
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char *>(Content.data()),
                                                static_cast<std::streamsize>(Content.size()));
    return Path;
}

// A TKermit sending Content with the given MaxData.
struct Sender {
    // BinQuote 0 leaves 8th-bit prefixing off. MaxData above 91 is what the tests here use for
    // long packets.
    Sender(const Bytes &Content, uint16_t MaxData, uint8_t BinQuote = 0)
    {
        // Every Sender uses the same name. Since the name is removed while the stream stays open,
        // a second Sender in the same test writes a new file and leaves the first one's content
        // alone.
        const std::string Path = WriteTemp("coding_send.bin", Content);
        K.SendStream = std::make_unique<files::ReadStream>(Path);
        std::remove(Path.c_str()); // the open stream keeps it readable
        K.MaxData = MaxData;
        K.BinQuote = BinQuote;
    }
    // The next field, as EncodeData leaves it.
    Bytes Field(uint8_t Seq = 0)
    {
        // EncodeData takes Data by reference and may move it forward, so it is set back to the
        // start of Buf before every call.
        Data = Buf.data();
        uint16_t Len = 0;
        K.EncodeData(Seq, Data, Len);
        // The bytes are copied out because the next call encodes into the same Buf.
        return Bytes(Data, Data + Len);
    }
    TKermit K;
    std::array<uint8_t, kSendBufSize> Buf{};
    // After Field this points to where the field starts inside Buf, which tells whether room for a
    // long header was used or skipped.
    uint8_t *Data = nullptr;
};

struct EncodeCase {
    const char *Name;
    Bytes File;
    uint8_t BinQuote;
    Bytes Expect;
};

class EncodeDataTest : public ::testing::TestWithParam<EncodeCase> {};

// Each file is short enough for one field of 91 bytes, so the second field must be empty, which is
// how the end of the file shows.
TEST_P(EncodeDataTest, PrefixesBytes)
{
    const EncodeCase &C = GetParam();
    Sender S(C.File, 91, C.BinQuote);
    EXPECT_EQ(S.Field(), C.Expect);
    // ByteCount counts bytes taken from the file, not bytes of the field: the first case reads 7
    // and sends 13.
    EXPECT_EQ(S.K.ByteCount, static_cast<int32_t>(C.File.size()));
    EXPECT_EQ(S.Field(), Bytes{}) << "then the end of the file";
}

// A control is sent as '#' and the byte with bit 64 flipped: 13 becomes 77 'M', 141 becomes 205,
// 127 becomes 63 '?'. With '&' as 8th-bit prefix the high bit goes first: 129 is '&', then 1 as
// '#' 'A'. Both prefix characters are quoted themselves, and 163, which is '#' plus 128, needs '#'
// as well.
INSTANTIATE_TEST_SUITE_P(
    Bytes, EncodeDataTest,
    ::testing::Values(
        EncodeCase{"controls_and_8bit",
                   {13, 141, '#', 163, 127, 255, 'A'},
                   0,
                   {'#', 'M', '#', 205, '#', '#', '#', 163, '#', '?', '#', 191, 'A'}},
        EncodeCase{"8bit_prefixed",
                   {193, 129, '&', 166, '#', 13, 255},
                   '&',
                   {'&', 'A', '&', '#', 'A', '#', '&', '&', '#', '&', '#', '#', '#', 'M', '&', '#', '?'}},
        EncodeCase{"printable_untouched", ToBytes("Hello, world ~"), 0, ToBytes("Hello, world ~")}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// After 90 plain bytes one place of the 91 is left, but byte 1 needs two ('#' 'A'). It must wait
// for the next field whole, and the first field stays one short.
TEST(EncodeData, PrefixAndItsCharacterNeverPart)
{
    Bytes File(90, 'a');
    File.push_back(1);
    File.push_back('b');
    Sender S(File, 91);
    EXPECT_EQ(S.Field(), Bytes(90, 'a'));
    // The byte held back is not counted until the field that carries it.
    EXPECT_EQ(S.K.ByteCount, 90);
    EXPECT_EQ(S.Field(), (Bytes{'#', 'A', 'b'}));
}

// With MaxData 984 the first three bytes of the buffer are reserved for the long header. 200 bytes
// need it, while 50 fit an ordinary packet and the field then starts behind the reserved room.
TEST(EncodeData, LongModeBuildsHeaderOrFallsBackToOrdinaryPacket)
{
    Sender Long(Bytes(200, 'x'), 984);
    const Bytes F = Long.Field(3);
    ASSERT_EQ(F.size(), 203u);
    // The length is sent in base 95 with 32 added and includes the check: 2 * 95 + 11 = 201, for
    // 200 data bytes and 1 check. The third byte is the header's own check over LEN, SEQ, TYPE and
    // these two, with sequence 3 and type 'D', so Field and SendPacket must be given the same
    // number.
    EXPECT_EQ(Bytes(F.begin(), F.begin() + 3), (Bytes{34, 43, 55}));
    EXPECT_EQ(Long.Data, Long.Buf.data());

    // On the line: LEN ' ', and the far side reads 200 data bytes.
    testing::FrameParser P;
    Bytes Line;
    Long.K.SetFrameWriter([&](const uint8_t *B, uint16_t N) { Line.assign(B, B + N); });
    Long.K.SendPacket(3, 'D', F.data(), static_cast<uint16_t>(F.size()));
    // A LEN of ' ' stands for zero and marks the long form. The real length is in the header at
    // the front of the field.
    EXPECT_EQ(Line[1], ' ');
    const auto Frames = P.Feed(Line);
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_TRUE(Frames[0].CheckOk);
    EXPECT_EQ(Frames[0].Data, Bytes(200, 'x'));

    Sender Short(Bytes(50, 'x'), 984);
    EXPECT_EQ(Short.Field(), Bytes(50, 'x'));
    EXPECT_EQ(Short.Data, Short.Buf.data() + 3);
    Short.K.SetFrameWriter([&](const uint8_t *B, uint16_t N) { Line.assign(B, B + N); });
    Short.K.SendPacket(0, 'D', Short.Data, 50);
    // 50 data bytes plus SEQ, TYPE and check make 53, so LEN is an ordinary one and no header is
    // sent.
    EXPECT_EQ(Line[1], tochar(53));

    // An empty field gets no long header, so callers can test for the end by length alone.
    EXPECT_EQ(Short.Field(), Bytes{}) << "end of file in long mode";
}

TEST(EncodeData, FieldsOfABigFileFillMaxDataAndCountEveryByte)
{
    Bytes File(5000);
    // 7 is odd, so I * 7 modulo 256 runs through all 256 values before it repeats, and prefixed
    // bytes fall at many places along the fields.
    for (size_t I = 0; I < File.size(); ++I)
        File[I] = static_cast<uint8_t>(I * 7);
    Sender S(File, 984);
    Bytes Back;
    for (Bytes F = S.Field(); !F.empty(); F = S.Field()) {
        ASSERT_LE(F.size(), 984u);
        // A field longer than an ordinary packet can hold starts with the 3-byte header, which
        // must be skipped before decoding. The last, short one may have none.
        const size_t Header = F.size() > 91 ? 3 : 0;
        const Bytes Plain = testing::DecodeField(Bytes(F.begin() + Header, F.end()));
        Back.insert(Back.end(), Plain.begin(), Plain.end());
        // Checked after each field, so a byte read ahead but not yet sent would show as a count
        // too high.
        EXPECT_EQ(S.K.ByteCount, static_cast<int32_t>(Back.size()));
    }
    EXPECT_EQ(Back, File);
}

TEST(EncodeText, CutsAtMaxDataWithoutSplittingASequence)
{
    TKermit K;
    // "##name##with##many" takes 18 bytes. The next '#' needs two and would make 20, so the text
    // ends at 18 with one place unused.
    K.MaxData = 19;
    std::array<uint8_t, kSendBufSize> Buf{};
    uint8_t *Data = Buf.data();
    uint16_t Len = 0;
    K.EncodeText(0, 'F', "#name#with#many#hashes", Data, Len);
    EXPECT_EQ(std::string(Data, Data + Len), "##name##with##many");
}

TEST(UnCtl, MapsPrefixedCharacters)
{
    // The first two lines hold characters that change, by flipping bit 64: 'M' 77 to 13, '?' 63 to
    // 127, 205 to 141. The last holds those that stay, such as a quoted '#' or a lower-case
    // letter.
    const std::pair<uint8_t, uint8_t> Cases[] = {
        {'@', 0}, {'M', 13}, {'_', 31}, {'?', 127}, {192, 128}, {205, 141}, {223, 159}, {191, 255},
        {'#', '#'}, {'A' + 32, 'A' + 32}, {'0', '0'}, {163, 163},
    };
    for (auto [In, Out] : Cases)
        EXPECT_EQ(UnCtl(In), Out) << "UnCtl(" << int(In) << ")";
}

// A field decoded as the receiver decodes it: a decode buffer at a time,
// until the cursor is at its end.
Bytes Decoded(const TKermit &K, const uint8_t *Field, uint16_t Len)
{
    Bytes Out;
    std::array<uint8_t, kDecodeBufSize> Buffer{};
    // The cursor carries the place in the field from one call to the next, so it must live outside
    // the loop.
    TDecodeCursor Cursor;
    while (!Cursor.AtEnd(Len)) {
        const uint16_t N = K.DecodeData(Field, Len, Cursor, Buffer.data(), static_cast<uint16_t>(Buffer.size()));
        // A field with nothing but an unfinished prefix yields no bytes. Stopping here keeps such
        // input from looping.
        if (N == 0)
            break;
        Out.insert(Out.end(), Buffer.begin(), Buffer.begin() + N);
    }
    return Out;
}

struct DecodeCase {
    const char *Name;
    Bytes Field;
    bool RepeatOn;
    uint8_t BinQuote;
    Bytes Expect;
};

class DecodeDataTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeDataTest, Decodes)
{
    const DecodeCase &C = GetParam();
    TKermit K;
    K.RepeatOn = C.RepeatOn;
    // Set in every case, so RepeatOn alone decides whether '~' is a prefix or data.
    K.RemoteParams.RepeatPrefix = '~';
    K.BinQuote = C.BinQuote;
    EXPECT_EQ(Decoded(K, C.Field.data(), static_cast<uint16_t>(C.Field.size())), C.Expect);
}

// A repeat count is its character minus 32: '%' is 37, so "~%a" gives five, and ' ' gives none and
// drops its character. In "~##M" the first '#' is the count 3 and the second the quote. "&#A" is 1
// with the high bit, 129. A field that ends within a prefix sequence loses that sequence and keeps
// what came before.
INSTANTIATE_TEST_SUITE_P(
    Fields, DecodeDataTest,
    ::testing::Values(DecodeCase{"ctl_M_is_cr", ToBytes("#M"), false, 0, {13}},
                      DecodeCase{"quoted_quote", ToBytes("##"), false, 0, {'#'}},
                      DecodeCase{"quoted_8bit", {'#', 205}, false, 0, {141}},
                      DecodeCase{"quoted_del", ToBytes("#?"), false, 0, {127}},
                      DecodeCase{"quote_plus_128_is_data", {163, 'M'}, false, 0, {163, 'M'}},
                      DecodeCase{"empty", {}, false, 0, {}},
                      DecodeCase{"ends_in_quote_dropped", ToBytes("ab#"), false, 0, ToBytes("ab")},
                      DecodeCase{"repeat_ignored_when_off", ToBytes("~%a"), false, 0, ToBytes("~%a")},
                      DecodeCase{"repeat_run", ToBytes("~%a"), true, 0, ToBytes("aaaaa")},
                      DecodeCase{"repeat_quoted", ToBytes("~##M"), true, 0, Bytes(3, 13)},
                      DecodeCase{"repeat_count_zero", ToBytes("~ ab"), true, 0, ToBytes("b")},
                      DecodeCase{"ends_after_repeat_prefix", ToBytes("x~"), true, 0, ToBytes("x")},
                      DecodeCase{"ends_after_repeat_count", ToBytes("x~%"), true, 0, ToBytes("x")},
                      DecodeCase{"ends_after_repeat_quote", ToBytes("x~%#"), true, 0, ToBytes("x")},
                      DecodeCase{"bin_prefix", ToBytes("&A"), false, '&', {193}},
                      DecodeCase{"bin_and_ctl_prefix", ToBytes("&#A&#&"), false, '&', {129, 166}},
                      DecodeCase{"ends_after_bin_prefix", ToBytes("x&"), false, '&', ToBytes("x")},
                      DecodeCase{"ends_after_bin_and_ctl", ToBytes("x&#"), false, '&', ToBytes("x")},
                      DecodeCase{"ampersand_plain_without_bin", ToBytes("&A"), false, 0, ToBytes("&A")}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A field of 1000 bytes of repeat runs decodes to far more than one decode
// buffer; piece by piece, every byte comes out, whatever the piece size.
TEST(DecodeData, PiecewiseDecodingLosesNothing)
{
    TKermit K;
    K.RepeatOn = true;
    K.RemoteParams.RepeatPrefix = '~';
    Bytes Field, Expect;
    // Whole runs of 4 bytes are added while they fit, so the field does not end inside one.
    for (int I = 0; Field.size() + 4 <= kMaxPacketData; ++I) {
        const uint8_t C = static_cast<uint8_t>('a' + I % 26);
        const Bytes Run = {'~', '~', '#', C}; // 94 copies of ctl-prefixed C
        Field.insert(Field.end(), Run.begin(), Run.end());
        // UnCtl gives the expected byte, so this test is about the pieces and not about the
        // mapping.
        Expect.insert(Expect.end(), 94, UnCtl(C));
    }
    ASSERT_GT(Expect.size(), kDecodeBufSize);

    // Capacity 1 stops inside every run of 94, and 93 makes the breaks drift through the runs, so
    // the cursor must remember how many copies are still due.
    for (uint16_t Capacity : {uint16_t(1), uint16_t(93), uint16_t(kDecodeBufSize)}) {
        Bytes Got;
        std::vector<uint8_t> Out(Capacity);
        TDecodeCursor Cursor;
        const auto Len = static_cast<uint16_t>(Field.size());
        while (!Cursor.AtEnd(Len)) {
            const uint16_t N = K.DecodeData(Field.data(), Len, Cursor, Out.data(), Capacity);
            // A call that yields nothing before the end would make this loop endless.
            ASSERT_GT(N, 0u);
            ASSERT_LE(N, Capacity);
            Got.insert(Got.end(), Out.begin(), Out.begin() + N);
        }
        EXPECT_EQ(Got, Expect) << "capacity " << Capacity;
    }
}

// Every byte value, through EncodeData and back through DecodeData.
class RoundTrip : public ::testing::TestWithParam<uint8_t> {};

// Nine passes give 2304 bytes, more than two fields of 984 can hold. Every other pass runs
// downwards, so values also meet at field borders and in both orders.
TEST_P(RoundTrip, AllByteValuesSurvive)
{
    Bytes File;
    for (int Rep = 0; Rep < 9; ++Rep)
        for (int B = 0; B < 256; ++B)
            File.push_back(static_cast<uint8_t>(Rep % 2 ? 255 - B : B));
    Sender S(File, 984, GetParam());
    Bytes Back;
    for (Bytes F = S.Field(); !F.empty(); F = S.Field()) {
        const size_t Header = F.size() > 91 ? 3 : 0;
        // Decoding uses the sending engine itself, so both directions share one BinQuote.
        const Bytes Out = Decoded(S.K, F.data() + Header, static_cast<uint16_t>(F.size() - Header));
        Back.insert(Back.end(), Out.begin(), Out.end());
        if (S.K.BinQuote != 0) { // then the field is 7-bit printable throughout
            for (size_t I = Header; I < F.size(); ++I)
                ASSERT_TRUE(F[I] >= 32 && F[I] < 127) << "field byte " << int(F[I]);
        }
    }
    EXPECT_EQ(Back, File);
}

INSTANTIATE_TEST_SUITE_P(Prefixing, RoundTrip, ::testing::Values(uint8_t{0}, uint8_t{'&'}),
                         [](const auto &Info) { return Info.param ? "with_8bit_prefix" : "plain"; });

} // namespace
} // namespace nuxkerm
