// The bench's arithmetic: the stop-and-wait limit of a line and the span of
// a transfer on it.
#include "line_limit.h"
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
        std::size_t MaxData;
        std::uint64_t Packets, DataChars, WireBytes;
    };
    const Case Cases[] = {
        // Two full long packets: 988 + 9 framing + 6 ack each.
        {"plain_text_full_long_packets", std::string(2 * 988, 'a'), 988, 2, 1976, 2 * 1003},
        // 91 characters still fit a normal packet; 92 need a long one.
        {"normal_packet_at_91", std::string(91, 'a'), 988, 1, 91, 91 + 6 + 6},
        {"long_packet_from_92", std::string(92, 'a'), 988, 1, 92, 92 + 9 + 6},
        // Every byte that needs '#': controls, DEL, their 8-bit twins, '#'
        // and 163.
        {"prefixed_bytes_take_two", std::string("\x01\x7f\x81\xff#\xa3", 6), 988, 1, 12, 12 + 6 + 6},
        // A prefix pair is never split: 3 bytes of 2 characters in fields of 5.
        {"pair_not_split", std::string(3, '\n'), 5, 2, 6, 4 + 6 + 6 + 2 + 6 + 6},
        {"empty_file_sends_no_data_packet", "", 988, 0, 0, 0},
    };
    for (const auto &C : Cases) {
        WireCount Count = CountDataPackets(C.File, C.MaxData);
        EXPECT_EQ(Count.Packets, C.Packets) << C.Name;
        EXPECT_EQ(Count.DataChars, C.DataChars) << C.Name;
        EXPECT_EQ(Count.WireBytes, C.WireBytes) << C.Name;
    }
}

TEST(LineLimit, IsFileBytesOverWireBytesAtTheLineSpeed)
{
    // 988 / (988 + 15) of 3840 bytes a second.
    EXPECT_NEAR(StopAndWaitLimit(std::string(10 * 988, 'x'), 988, 38400), 3840.0 * 988 / 1003, 1e-9);
    // Every byte prefixed: half as many file bytes per packet.
    EXPECT_NEAR(StopAndWaitLimit(std::string(10 * 494, '\0'), 988, 38400), 3840.0 * 494 / 1003, 1e-9);
    EXPECT_EQ(StopAndWaitLimit("", 988, 38400), 0.0);
}

TEST(TransferSpan, RunsFromTheFirstByteToTheLastBeforeTheLineIdles)
{
    struct Case {
        const char *Name;
        std::vector<LineSample> Samples;
        std::uint64_t MinForward;
        bool Found;
        double Start, End;
    };
    const Case Cases[] = {
        {"steady_transfer", {{1.0, 10, 0}, {1.1, 10, 6}, {1.2, 1000, 6}, {1.3, 1000, 12}}, 1000, true, 1.0, 1.3},
        // The sender's pause after its Break and a FINISH after it.
        {"pause_after_file_left_out", {{1.0, 500, 6}, {1.2, 1000, 12}, {2.3, 1010, 12}, {2.31, 1010, 18}}, 1000,
         true, 1.0, 1.2},
        // A retransmission timeout before the file is through counts.
        {"gap_inside_transfer_kept", {{1.0, 500, 6}, {6.0, 1000, 6}, {6.1, 1000, 12}}, 1000, true, 1.0, 6.1},
        {"repeated_sample_is_no_change", {{1.0, 1000, 6}, {1.1, 1000, 12}, {3.0, 1000, 12}}, 1000, true, 1.0, 1.1},
        {"file_never_through", {{1.0, 10, 0}, {1.1, 900, 6}}, 1000, false, 0, 0},
        {"nothing_moved", {}, 0, false, 0, 0},
    };
    for (const auto &C : Cases) {
        auto Span = FindTransferSpan(C.Samples, C.MinForward, 0.5);
        ASSERT_EQ(Span.has_value(), C.Found) << C.Name;
        if (!Span)
            continue;
        EXPECT_DOUBLE_EQ(Span->Start, C.Start) << C.Name;
        EXPECT_DOUBLE_EQ(Span->End, C.End) << C.Name;
    }
}

} // namespace
} // namespace nuxkerm::bench
