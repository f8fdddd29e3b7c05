// The fastest a stop-and-wait Kermit transfer can move a file over a line of
// a given speed, from the packet framing alone (no latency, no turnaround).
//
// With the one-character block check and no 8th-bit prefixing or repeat
// counts, a data packet whose data field holds n characters takes on the wire
//   n + 6 bytes as a normal packet (SOH LEN SEQ TYPE data CHECK CR), n <= 91,
//   n + 9 bytes as a long packet   (SOH LEN SEQ TYPE LENX1 LENX2 HCHECK data CHECK CR),
// and its acknowledgement, an empty 'Y', takes 6 bytes. The file's bytes fill
// data fields of at most MaxData characters; a byte below 32, 127, a byte of
// 128..159, 255, and the prefix '#' and 163 themselves take two characters,
// and a pair is never split between packets. For a file of F bytes sent in
// packets 1..k with fields n_i:
//   limit = F / sum_i (n_i + framing_i + 6) * BytesPerSecond
// with BytesPerSecond = baud / 10 (start bit, 8 data bits, stop bit): 3840 at
// 38400 bps. For a file of plain text in full long packets this is about
// n / (n + 15) of the line, 98.5% at n = 988.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nuxkerm::bench {

struct WireCount {
    std::uint64_t Packets = 0;
    std::uint64_t DataChars = 0;  // encoded, in data fields
    std::uint64_t WireBytes = 0;  // the data packets and their acknowledgements
};

// How the file's data packets come out with fields of at most MaxData.
WireCount CountDataPackets(std::string_view File, std::size_t MaxData);

// File bytes per second that stop-and-wait allows at this line speed.
double StopAndWaitLimit(std::string_view File, std::size_t MaxData, std::uint32_t BaudRate);

} // namespace nuxkerm::bench
