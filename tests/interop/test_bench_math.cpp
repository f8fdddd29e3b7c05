// The bench's arithmetic: the stop-and-wait limit of a line, the span of a
// transfer on it, and the packet shape read back from a packet log.
#include "line_limit.h"
#include "packet_shape.h"
#include "transfer_span.h"

#include <gtest/gtest.h>

#include <string>

namespace nuxkerm::bench {
namespace {

TEST(LineLimit, CountsFramingPrefixesAndAcknowledgements)
{
    struct Case {
        const char *Name;
        std::string File;
        PacketShape Shape;
        std::uint64_t Packets, DataChars, WireBytes;
    };
    const Case Cases[] = {
        // Two full long packets: 987 + 9 framing + 6 ack each.
        {"plain_text_full_long_packets", std::string(2 * 987, 'a'), {987, 1}, 2, 1974, 2 * 1002},
        // 91 characters still fit a normal packet; 92 need a long one.
        {"normal_packet_at_91", std::string(91, 'a'), {987, 1}, 1, 91, 91 + 6 + 6},
        {"long_packet_from_92", std::string(92, 'a'), {987, 1}, 1, 92, 92 + 9 + 6},
        // Every byte that needs '#': controls, DEL, their 8-bit twins, '#'
        // and 163.
        {"prefixed_bytes_take_two", std::string("\x01\x7f\x81\xff#\xa3", 6), {987, 1}, 1, 12, 12 + 6 + 6},
        // A prefix pair is never split: 3 bytes of 2 characters in fields of 5.
        {"pair_not_split", std::string(3, '\n'), {5, 1}, 2, 6, 4 + 6 + 6 + 2 + 6 + 6},
        {"empty_file_sends_no_data_packet", "", {987, 1}, 0, 0, 0},
        // Type 3: three check characters on every packet and every ACK.
        {"crc_full_long_packets", std::string(2 * 987, 'a'), {987, 3}, 2, 1974, 2 * (987 + 11 + 8)},
        // LEN 94 holds SEQ TYPE, 89 characters and the 3-character check.
        {"crc_normal_packet_at_89", std::string(89, 'a'), {987, 3}, 1, 89, 89 + 8 + 8},
        {"crc_long_packet_from_90", std::string(90, 'a'), {987, 3}, 1, 90, 90 + 11 + 8},
        {"field_too_small_for_a_pair", "abc", {1, 1}, 0, 0, 0},
    };
    for (const auto &C : Cases) {
        WireCount Count = CountDataPackets(C.File, C.Shape);
        EXPECT_EQ(Count.Packets, C.Packets) << C.Name;
        EXPECT_EQ(Count.DataChars, C.DataChars) << C.Name;
        EXPECT_EQ(Count.WireBytes, C.WireBytes) << C.Name;
    }
}

TEST(LineLimit, IsFileBytesOverWireBytesAtTheLineSpeed)
{
    // 987 / (987 + 15) of 3840 bytes a second.
    EXPECT_NEAR(StopAndWaitLimit(std::string(10 * 987, 'x'), {987, 1}, 38400), 3840.0 * 987 / 1002, 1e-9);
    // The CRC costs 4 more bytes a packet: 2 on the data packet, 2 on its ACK.
    EXPECT_NEAR(StopAndWaitLimit(std::string(10 * 987, 'x'), {987, 3}, 38400), 3840.0 * 987 / 1006, 1e-9);
    // Every byte prefixed: half as many file bytes per packet.
    EXPECT_NEAR(StopAndWaitLimit(std::string(10 * 494, '\0'), {988, 1}, 38400), 3840.0 * 494 / 1003, 1e-9);
    EXPECT_EQ(StopAndWaitLimit("", {987, 1}, 38400), 0.0);
}

TEST(LineLimit, EncodedSizeCountsEachPrefixedByteTwice)
{
    EXPECT_EQ(EncodedSize(std::string("ab\n#\xa3\xff\x80z", 8)), 2u + 2 * 5 + 1);
    EXPECT_EQ(EncodedSize(""), 0u);
}

TEST(TransferSpan, RunsFromTheFirstByteToTheLastBeforeTheLineIdles)
{
    struct Case {
        const char *Name;
        std::vector<LineSample> Samples;
        std::uint64_t MinForward;
        bool Found;
        double Start, End;
        std::uint64_t Forward; // the sender's bytes by End
    };
    const Case Cases[] = {
        {"steady_transfer", {{1.0, 10, 0}, {1.1, 10, 6}, {1.2, 1000, 6}, {1.3, 1000, 12}}, 1000, true, 1.0, 1.3, 1000},
        // The sender's pause after its Break and a FINISH after it, whose
        // bytes are not the transfer's.
        {"pause_after_file_left_out", {{1.0, 500, 6}, {1.2, 1000, 12}, {2.3, 1010, 12}, {2.31, 1010, 18}}, 1000,
         true, 1.0, 1.2, 1000},
        // A retransmission timeout before the file is through counts.
        {"gap_inside_transfer_kept", {{1.0, 500, 6}, {6.0, 1000, 6}, {6.1, 1000, 12}}, 1000, true, 1.0, 6.1, 1000},
        {"repeated_sample_is_no_change", {{1.0, 1000, 6}, {1.1, 1000, 12}, {3.0, 1000, 12}}, 1000, true, 1.0, 1.1,
         1000},
        {"file_never_through", {{1.0, 10, 0}, {1.1, 900, 6}}, 1000, false, 0, 0, 0},
        {"nothing_moved", {}, 0, false, 0, 0, 0},
    };
    for (const auto &C : Cases) {
        auto Span = FindTransferSpan(C.Samples, C.MinForward, 0.5);
        ASSERT_EQ(Span.has_value(), C.Found) << C.Name;
        if (!Span)
            continue;
        EXPECT_DOUBLE_EQ(Span->Start, C.Start) << C.Name;
        EXPECT_DOUBLE_EQ(Span->End, C.End) << C.Name;
        EXPECT_EQ(Span->Forward, C.Forward) << C.Name;
    }
}

// Log lines as C-Kermit writes them: "r-" received or "s-" sent, sequence,
// retries, "^A" for the SOH, the packet; its own packets end in CR. The
// checks are never read, so any character stands in for them.
std::string Tochar(std::size_t N)
{
    return std::string(1, static_cast<char>(N + 32));
}

std::string NormalLine(char Direction, char Type, const std::string &Data, std::size_t Check = 1)
{
    return std::string(1, Direction) + "-00-00-^A" + Tochar(2 + Data.size() + Check) + " " + Type + Data +
           std::string(Check, '!') + (Direction == 's' ? "\r" : "") + "\n";
}

std::string LongLine(char Direction, std::size_t Field, std::size_t Check)
{
    const std::size_t Lenx = Field + Check;
    return std::string(1, Direction) + "-02-00-^A" + Tochar(0) + "\"D" + Tochar(Lenx / 95) + Tochar(Lenx % 95) +
           "!" + std::string(Field, 'x') + std::string(Check, '!') + (Direction == 's' ? "\r" : "") + "\n";
}

// A Send-Init data field up to CHKT.
std::string SendInit(char CheckType)
{
    return std::string("~/ @-#Y") + CheckType + " R!*G";
}

TEST(PacketShape, ReadsTheAgreedCheckAndTheLargestDataField)
{
    struct Case {
        const char *Name;
        std::string Log;
        bool Found;
        PacketShape Shape;
    };
    const Case Cases[] = {
        // A server's log: it received the Send-Init and the data.
        {"crc_agreed_long_fields",
         NormalLine('r', 'S', SendInit('3')) + NormalLine('s', 'Y', SendInit('3')) + LongLine('r', 500, 3) +
             LongLine('r', 987, 3) + LongLine('r', 986, 3) + NormalLine('s', 'Y', "", 3),
         true, {987, 3}},
        // A sender's log: its own packets end in CR.
        {"sender_log_lines_end_in_cr",
         NormalLine('s', 'S', SendInit('1')) + NormalLine('r', 'Y', SendInit('1')) + LongLine('s', 988, 1), true,
         {988, 1}},
        // The receiver answers type 1 to an offer of 3: the sum it is.
        {"check_disagreed_falls_back_to_1",
         NormalLine('r', 'S', SendInit('3')) + NormalLine('s', 'Y', SendInit('1')) + LongLine('r', 983, 1), true,
         {983, 1}},
        {"unknown_check_type_taken_as_1",
         NormalLine('r', 'S', SendInit('B')) + NormalLine('s', 'Y', SendInit('B')) + LongLine('r', 900, 1), true,
         {900, 1}},
        // A receiver that offers no long packets: LEN 94 holds 91 and the check.
        {"normal_packets_only",
         NormalLine('r', 'S', SendInit('1')) + NormalLine('s', 'Y', "~/ @-#Y1") +
             NormalLine('r', 'D', std::string(91, 'x')) + NormalLine('r', 'D', std::string(40, 'x')),
         true, {91, 1}},
        // A Send-Init that stops before CHKT offers type 1.
        {"short_send_init_offers_type_1",
         NormalLine('r', 'S', "~/ @-#") + NormalLine('s', 'Y', SendInit('3')) + LongLine('r', 987, 1), true,
         {987, 1}},
        {"no_data_packet", NormalLine('r', 'S', SendInit('1')) + NormalLine('s', 'Y', SendInit('1')), false, {}},
        {"no_answer_to_the_send_init", NormalLine('r', 'S', SendInit('1')) + LongLine('r', 987, 1), false, {}},
        // Lines cut short of what their header says are passed over, and the
        // text after the log's last newline is read like any line.
        {"cut_lines_skipped",
         NormalLine('r', 'S', SendInit('1')) + NormalLine('s', 'Y', SendInit('1')) + "r-02-00-^A \"D+\n" +
             "r-02-00-^A" + Tochar(60) + " D" + std::string(10, 'x') + "\nnot a packet\n" +
             LongLine('r', 500, 1) + LongLine('r', 700, 1).substr(0, 40),
         true, {500, 1}},
    };
    for (const auto &C : Cases) {
        auto Shape = PacketShapeFromLog(C.Log);
        ASSERT_EQ(Shape.has_value(), C.Found) << C.Name;
        if (!Shape)
            continue;
        EXPECT_EQ(Shape->MaxData, C.Shape.MaxData) << C.Name;
        EXPECT_EQ(Shape->CheckLength, C.Shape.CheckLength) << C.Name;
    }
}

} // namespace
} // namespace nuxkerm::bench
