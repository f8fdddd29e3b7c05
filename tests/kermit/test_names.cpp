// The rules for the names received files are stored under.
#include <gtest/gtest.h>

#include <string>

#include "files/name_text.h"
#include "kermit/names.h"
#include "work_dir.h"

namespace nuxkerm {
namespace {

// Pins down how a file name that comes from the peer or is typed by the user becomes the name a
// file is stored under, and how a name is made fit to print. The rows of this type pair a received
// name with the expected result and feed one parameterized test; the other functions have tests of
// their own. The tests for numbered alternatives work on real directory entries, so they first set
// up a work directory, while the rest only compare strings.
struct NameCase {
    const char *Name;
    std::string Received;
    std::string Stored;
};
// Shown by its name in test output.
void PrintTo(const NameCase &C, std::ostream *Os) { *Os << C.Name; }


class SafeNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeNameTest, StaysInTheCurrentDirectory)
{
    EXPECT_EQ(SafeReceivedName(GetParam().Received), GetParam().Stored);
}

// The rows also fix the order of the steps. "safe\0/etc/passwd" gives "safe", so the cut at NUL
// comes before directories are stripped, or "passwd" would be left; 300 'd' and "/n" give "n", so
// the cut to 255 bytes comes after. A C1 control encoded as two UTF-8 bytes becomes one '_', but
// each byte of an invalid sequence gets its own. Some literals are split because a hex escape
// would swallow a following hex digit.
INSTANTIATE_TEST_SUITE_P(
    Rules, SafeNameTest,
    ::testing::Values(NameCase{"plain", "report.txt", "report.txt"},
                      NameCase{"unix_directories", "a/b/report.txt", "report.txt"},
                      NameCase{"absolute", "/etc/passwd", "passwd"},
                      NameCase{"dos_drive_and_directories", "C:\\DOS\\AUTOEXEC.BAT", "AUTOEXEC.BAT"},
                      NameCase{"climbs_out", "../../x", "x"},
                      NameCase{"empty", "", "NONAME"},
                      NameCase{"dot", ".", "NONAME"},
                      NameCase{"dot_dot", "..", "NONAME"},
                      NameCase{"dot_dot_after_directories", "a/..", "NONAME"},
                      NameCase{"directory_only", "dir/", "NONAME"},
                      NameCase{"control_characters", std::string("a\x01" "b\x1b[2J\x7f"), "a_b_[2J_"},
                      NameCase{"cut_at_nul", std::string("safe\0/etc/passwd", 16), "safe"},
                      NameCase{"hidden_file_kept", ".profile", ".profile"},
                      NameCase{"eight_bit_kept", "caf\xc3\xa9", "caf\xc3\xa9"},
                      NameCase{"c1_controls", "a\xc2\x9b" "2J\xc2\x85z", "a_2J_z"},
                      NameCase{"raw_c1_bytes", "a\x9b" "2J\x85", "a_2J_"},
                      NameCase{"latin1_is_no_utf8", "caf\xe9.txt", "caf_.txt"},
                      NameCase{"overlong_and_surrogate", "\xc0\xaf\xed\xa0\x80x", "_____x"},
                      NameCase{"four_byte_kept", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
                      NameCase{"long_directory_then_short_name", std::string(300, 'd') + "/n", "n"},
                      NameCase{"long_name_cut", std::string(300, 'n'), std::string(255, 'n')}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(StoredCase, CommonFormInLowerCaseAnyOtherAsItComes)
{
    // One lower-case letter or one byte outside ASCII is enough to leave the whole name alone,
    // while a drive colon and backslashes do not prevent lowering.
    const std::pair<const char *, const char *> Rows[] = {
        {"MIXEDCASE.TXT", "mixedcase.txt"}, {"README", "readme"},       {"A-1_2.TAR.GZ", "a-1_2.tar.gz"},
        {"MixedCase.txt", "MixedCase.txt"}, {"report.TXT", "report.TXT"}, {"12345.678", "12345.678"},
        {"CAF\xc3\x89.TXT", "CAF\xc3\x89.TXT"}, {"C:\\DOCS\\FILE.TXT", "c:\\docs\\file.txt"},
        {"", ""},
    };
    for (const auto &[Received, Stored] : Rows)
        EXPECT_EQ(StoredCase(Received), Stored) << Received;
}

TEST(CutName, NeverSplitsAUtf8Sequence)
{
    // The lengths straddle the limit: 254 + 2 is one byte too many, so both bytes of the sequence
    // go, while 253 + 2 fits exactly and only the "z" is dropped.
    const std::string E = "\xc3\xa9";       // two bytes
    const std::string Euro = "\xe2\x82\xac"; // three
    EXPECT_EQ(CutName(std::string(254, 'a') + E), std::string(254, 'a')) << "é would straddle byte 255";
    EXPECT_EQ(CutName(std::string(253, 'a') + E + "z"), std::string(253, 'a') + E);
    EXPECT_EQ(CutName(std::string(253, 'a') + Euro), std::string(253, 'a'));
    // Bytes that are not UTF-8 (Latin-1 from a DOS peer) are cut at 255.
    EXPECT_EQ(CutName(std::string(300, '\xe9')), std::string(255, '\xe9'));
}

TEST(FreeAlternativeName, TakesTheFirstFreeNumber)
{
    testing::WorkDir Dir;
    EXPECT_EQ(FreeAlternativeName("f.txt"), "f.txt.~1~");
    testing::WriteAll("f.txt.~1~", {});
    std::filesystem::create_directory("f.txt.~2~");
    // A check that follows links would report this name as free, since the target does not exist.
    std::filesystem::create_symlink("missing-target", "f.txt.~3~"); // dangling, but there
    EXPECT_EQ(FreeAlternativeName("f.txt"), "f.txt.~4~");

    // The suffix takes 4 bytes, so the base is shortened to 251 to stay within 255.
    const std::string Long(255, 'x');
    const std::string Alt = FreeAlternativeName(Long);
    EXPECT_EQ(Alt, std::string(251, 'x') + ".~1~");
    EXPECT_EQ(Alt.size(), 255u);
}

TEST(TypedSaveAsName, IsTheUsersOwnChoice)
{
    testing::WorkDir Dir;
    EXPECT_EQ(TypedSaveAsName("../elsewhere/x", "f"), "../elsewhere/x") << "a path is the user's to give";
    EXPECT_EQ(TypedSaveAsName(std::string("a\0b", 3), "f"), "a");
    EXPECT_EQ(TypedSaveAsName(std::string(300, 't'), "f"), std::string(255, 't'));
    // With no answer, the second argument gets the numbered suffix.
    EXPECT_EQ(TypedSaveAsName("", "f"), "f.~1~") << "an empty answer neither fails nor overwrites";
}

TEST(EscapeForTerminal, ShowsControlsAndStrayBytesAsHex)
{
    EXPECT_EQ(files::EscapeForTerminal("plain caf\xc3\xa9"), "plain caf\xc3\xa9");
    EXPECT_EQ(files::EscapeForTerminal("a\x1b[2J\x07"), "a\\x1b[2J\\x07");
    // U+009B is valid UTF-8 yet still a control, so both of its bytes are shown as hex, as is the
    // stray 0x9b.
    EXPECT_EQ(files::EscapeForTerminal("c1\xc2\x9b" "x\x9b"), "c1\\xc2\\x9bx\\x9b");
    EXPECT_EQ(files::EscapeForTerminal("back\\slash"), "back\\\\slash") << "so that an escape reads back";
}

} // namespace
} // namespace nuxkerm
