// The fastest a stop-and-wait Kermit transfer can move a file over a line of
// a given speed, from the packet framing alone (no latency, no turnaround).
//
// With a block check of c characters (1 for type 1, 3 for type 3) and no
// 8th-bit prefixing or repeat counts, a data packet whose data field holds n
// characters takes on the wire
//   n + 5 + c bytes as a normal packet (SOH LEN SEQ TYPE data CHECK CR),
//     while LEN = n + 2 + c stays at most 94,
//   n + 8 + c bytes as a long packet   (SOH LEN SEQ TYPE LENX1 LENX2 HCHECK data CHECK CR),
// and its acknowledgement, an empty 'Y', takes 5 + c bytes. The file's bytes
// fill data fields of at most MaxData characters; a byte below 32, 127, a
// byte of 128..159, 255, and the prefix '#' and 163 themselves take two
// characters, and a pair is never split between packets. For a file of F
// bytes sent in packets 1..k with fields n_i:
//   limit = F / sum_i (n_i + framing_i + ack) * BytesPerSecond
// with BytesPerSecond = baud / 10 (start bit, 8 data bits, stop bit): 3840 at
// 38400 bps. For a file of plain text in full long packets this is
// n / (n + 13 + 2c) of the line: 98.5% at n = 987, c = 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nuxkerm::bench {

// How a sender cuts the file: the largest data field it fills, and the
// length of the block check on each packet (and on the acknowledgements).
struct PacketShape {
    std::size_t MaxData = 0;
    std::size_t CheckLength = 1;
};

struct WireCount {
    std::uint64_t Packets = 0;
    std::uint64_t DataChars = 0;  // encoded, in data fields
    std::uint64_t WireBytes = 0;  // the data packets and their acknowledgements
};

// The characters the file takes in data fields, prefixes counted: what the
// sender puts on the line at the least.
std::uint64_t EncodedSize(std::string_view File);

// How the file's data packets come out in that shape.
WireCount CountDataPackets(std::string_view File, const PacketShape &Shape);

// File bytes per second that stop-and-wait allows at this line speed; 0 for
// an empty file or a shape whose fields cannot hold a prefixed byte.
double StopAndWaitLimit(std::string_view File, const PacketShape &Shape, std::uint32_t BaudRate);

} // namespace nuxkerm::bench
