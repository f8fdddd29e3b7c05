// The parts of the interop harness that need no peer: test files, file
// comparison, the packet log and Send-Init reader, and the jobs a peer
// program refuses.
#include "kermit_command.h"
#include "packet_log.h"
#include "scratch_dir.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace nuxkerm::interop {
namespace {

TEST(TestFiles, BinaryHoldsEveryByteValueOncePerBlockInAFixedOrder)
{
    // 778 bytes: three full blocks and the first 10 bytes of a fourth.
    const std::string Bytes = BinaryContents(3 * 256 + 10);
    ASSERT_EQ(Bytes.size(), 3u * 256 + 10);
    for (std::size_t Block = 0; Block < 3; ++Block) {
        // A set drops duplicates, so 256 bytes giving 256 members means every value occurs exactly
        // once.
        std::set<unsigned char> Seen(Bytes.begin() + Block * 256, Bytes.begin() + (Block + 1) * 256);
        EXPECT_EQ(Seen.size(), 256u) << "block " << Block;
    }
    EXPECT_NE(Bytes.substr(0, 256), Bytes.substr(256, 256)) << "every block in the same order";
    EXPECT_EQ(Bytes, BinaryContents(3 * 256 + 10)) << "not the same from run to run";
    // A shorter request must be the beginning of a longer one, since both draw the first block
    // from the same seed.
    EXPECT_EQ(BinaryContents(100), Bytes.substr(0, 100));
}

TEST(TestFiles, TextIsShortPrintableLinesEndingInLineFeed)
{
    const std::string Text = TextContents(10000);
    ASSERT_EQ(Text.size(), 10000u);
    EXPECT_EQ(Text.back(), '\n');
    std::size_t LineLength = 0;
    // The count restarts at each LF and is raised before it is compared, so a line may hold 72
    // characters but not 73. Any control character other than LF fails the range check.
    for (char C : Text) {
        if (C == '\n') {
            LineLength = 0;
            continue;
        }
        ASSERT_TRUE(C >= ' ' && C < 127) << int(C);
        ASSERT_LE(++LineLength, 72u);
    }
    // Size 0 must stay empty: the closing LF replaces a byte and is not added to the size.
    EXPECT_EQ(TextContents(0), "");
}

TEST(TestFiles, FileDifferenceNamesWhatDiffers)
{
    ScratchDir Dir("nuxkerm-unit");
    struct Case {
        const char *Name;
        std::string Actual;
        const char *Expect; // part of the message; nullptr: no difference
    };
    const std::string Original = "abcdef";
    // The original has 6 bytes. "abcXef" has the same size and first differs at offset 3, counted
    // from 0; the shorter and longer files are told apart by their sizes.
    const Case Cases[] = {
        {"same_bytes", "abcdef", nullptr},
        {"shorter", "abc", "sizes 6 and 3"},
        {"longer", "abcdefg", "sizes 6 and 7"},
        {"one_byte_changed", "abcXef", "first difference at byte 3"},
        {"empty", "", "sizes 6 and 0"},
    };
    WriteFile(Dir.Path() / "original", Original);
    for (const auto &C : Cases) {
        // The case name doubles as the file name, so names must be unique and none may be
        // "original".
        WriteFile(Dir.Path() / C.Name, C.Actual);
        auto Difference = FileDifference(Dir.Path() / "original", Dir.Path() / C.Name);
        if (C.Expect == nullptr) {
            EXPECT_FALSE(Difference) << C.Name << ": " << *Difference;
        } else {
            ASSERT_TRUE(Difference) << C.Name;
            EXPECT_NE(Difference->find(C.Expect), std::string::npos) << C.Name << ": " << *Difference;
        }
    }
    // The message must come back as a difference; a missing file is not to be thrown as an error
    // from ReadFile.
    auto Missing = FileDifference(Dir.Path() / "original", Dir.Path() / "never-written");
    ASSERT_TRUE(Missing);
    EXPECT_NE(Missing->find("missing"), std::string::npos);
}

TEST(PacketLog, ReadsTheLinesCKermitWrites)
{
    struct Case {
        const char *Name;
        std::string Line;
        bool IsPacket;
        bool Sent;
        int Seq;
        char Type;
        std::string Data;
    };
    // In "s-03-00-^A*#Dhello#J2" the length '*' is 42 - 32 = 10: sequence, type, 7 data characters
    // and 1 check. '#' is 35 - 32 = 3, the sequence number. The trailing 2 is the check and must
    // not end up in Data.
    const Case Cases[] = {
        {"send_init_sent", "s-00-00-^A9 S~/ @-#&1~Z!*G0___F\"U1A'\r", true, true, 0, 'S',
         "~/ @-#&1~Z!*G0___F\"U1A"},
        {"ack_received", "r-03-00-^A##YA", true, false, 3, 'Y', ""},
        {"data_with_prefix", "s-03-00-^A*#Dhello#J2", true, true, 3, 'D', "hello#J"},
        {"retry_count_two_digits", "s-12-10-^A#,Z2", true, true, 12, 'Z', ""},
        {"long_packet_keeps_no_data", "s-05-00-^A %D%6E..........X", true, true, 5, 'D', ""},
        {"header_text", "Kermit packet log", false, false, 0, 0, ""},
        {"truncated", "s-01-00-^A#", false, false, 0, 0, ""},
        {"no_soh", "s-01-00-#!Y", false, false, 0, 0, ""},
    };
    for (const auto &C : Cases) {
        auto Packet = ParsePacketLogLine(C.Line);
        // Fatal on a mismatch, since the fields are read next. Rows that are no packet stop here,
        // so their zero fields are not compared.
        ASSERT_EQ(Packet.has_value(), C.IsPacket) << C.Name;
        if (!Packet)
            continue;
        EXPECT_EQ(Packet->Sent, C.Sent) << C.Name;
        EXPECT_EQ(Packet->Seq, C.Seq) << C.Name;
        EXPECT_EQ(Packet->Type, C.Type) << C.Name;
        EXPECT_EQ(Packet->Data, C.Data) << C.Name;
    }
}

TEST(SendInit, FieldsOfTheInitsThePeersSend)
{
    // C-Kermit 10.0 and G-Kermit 2.01 with the harness's settings.
    auto C = ParseSendInit("~/ @-#Y1 R!*G0___F\"U1A");
    // Numbers are sent as a character 32 above the value: '~' is 126 - 32 = 94, '/' is 15 and '-'
    // is 13. The pad character is instead flipped by 64, so '@' means 0.
    EXPECT_EQ(C.MaxLen, 94);
    EXPECT_EQ(C.Timeout, 15);
    EXPECT_EQ(C.PadCount, 0);
    EXPECT_EQ(C.PadChar, 0);
    EXPECT_EQ(C.Eol, 13);
    EXPECT_EQ(C.CtlQuote, '#');
    EXPECT_EQ(C.BinQuote, 'Y');
    EXPECT_EQ(C.CheckType, '1');
    EXPECT_EQ(C.RepeatPrefix, ' ');
    // 'R' is 82 - 32 = 50, or 0x32. The long length takes two characters in base 95: "*G" is 10 *
    // 95 + 39 = 989, and "*H" below is one more.
    EXPECT_EQ(C.Capas, std::vector<int>{0x32});
    EXPECT_EQ(C.Window, 1);
    EXPECT_EQ(C.LongMaxLen, 989);

    auto G = ParseSendInit("~' @-#Y3~*!*H0+++B\"U1A");
    EXPECT_EQ(G.Timeout, 7);
    EXPECT_EQ(G.CheckType, '3');
    EXPECT_EQ(G.Capas, std::vector<int>{0x0a});
    EXPECT_EQ(G.LongMaxLen, 990);
}

TEST(SendInit, WindowAndLongLengthFollowTheLastCapasByte)
{
    // CAPAS '#' (long packets, more follows), '!' (more follows), ' ' (last).
    auto F = ParseSendInit("~/ @-#Y1 #! %*H");
    // An odd CAPAS value announces another byte: 3 and 1 go on, 0 ends the list. The window is
    // therefore '%', 37 - 32 = 5, and not the '!' a fixed position would give.
    EXPECT_EQ(F.Capas, (std::vector<int>{3, 1, 0}));
    EXPECT_EQ(F.Window, 5);
    EXPECT_EQ(F.LongMaxLen, 990);

    // The init stops after the control prefix, so every later field must take its default instead
    // of being read past the end.
    auto Short = ParseSendInit("~/ @-#");
    EXPECT_EQ(Short.MaxLen, 94);
    EXPECT_EQ(Short.BinQuote, ' ');
    EXPECT_TRUE(Short.Capas.empty());
    EXPECT_EQ(Short.LongMaxLen, 0);
}

TEST(KermitCommand, RefusesJobsThePeerCannotDo)
{
    const LineSettings Line{"/dev/pts/99"};
    struct Case {
        const char *Name;
        KermitJob Job;
        LineSettings Line;
    };
    // Each row spoils one thing. The last is a plain Receive, which C-Kermit can do, so it is the
    // empty device that must be refused.
    const Case Cases[] = {
        {"gkermit_server", {PeerKind::GKermit, PeerRole::Server}, Line},
        {"gkermit_finish", {PeerKind::GKermit, PeerRole::Finish}, Line},
        {"gkermit_send_then_finish", {PeerKind::GKermit, PeerRole::Send, {"a"}, true}, Line},
        {"gkermit_get_two_names", {PeerKind::GKermit, PeerRole::Get, {"a", "b"}}, Line},
        {"ckermit_send_nothing", {PeerKind::CKermit, PeerRole::Send}, Line},
        {"ckermit_name_with_comma", {PeerKind::CKermit, PeerRole::Send, {"a,b"}}, Line},
        {"ckermit_name_with_brace", {PeerKind::CKermit, PeerRole::Get, {"a}"}}, Line},
        {"no_device", {PeerKind::CKermit, PeerRole::Receive}, LineSettings{}},
    };
    for (const auto &C : Cases)
        EXPECT_THROW(KermitCommand(C.Job, C.Line), std::invalid_argument) << C.Name;
}

} // namespace
} // namespace nuxkerm::interop
