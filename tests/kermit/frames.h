// Kermit frames and data fields as a peer builds and reads them: the frame
// builder, a parser for the frames the engine writes, the '#' prefixing and
// a peer's Send-Init field. Written from the protocol on its own, sharing no
// code with the engine, so that a fault the two had in common could not
// hide; plain C++ with no Qt and no engine behind it, so that the fuzz
// targets link it beside their instrumented copy of the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuxkerm::testing {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(std::string_view Text);
std::string ToString(const Bytes &B);

// The one-character block check of a byte sum.
uint8_t Check1(uint8_t Sum);

// The CRC of the three-character block check, over N bytes, bit by bit.
uint16_t Crc16(const uint8_t *Data, size_t N);

// A frame with no pad characters and a carriage return after it, closed by
// the one-character check (Check 1), the two characters of the 12-bit sum
// (Check 2) or the three-character CRC (Check 3). A
// data field longer than the LEN of an ordinary packet can say (91 bytes,
// 89 under the CRC) goes as a long packet, header added here.
Bytes MakeFrame(uint8_t Seq, char Type, const Bytes &Data, uint8_t Check = 1);

struct PeerFrame {
    uint8_t Seq = 0;
    char Type = 0;
    Bytes Data; // as on the line, long-packet header removed
    bool Long = false;
    bool CheckOk = true;
    bool operator==(const PeerFrame &) const = default;
};

// Splits a byte stream into frames, across any number of Feed calls.
class FrameParser {
public:
    std::vector<PeerFrame> Feed(const uint8_t *Data, size_t Len);
    std::vector<PeerFrame> Feed(const Bytes &B) { return Feed(B.data(), B.size()); }

private:
    Bytes pending_;
};

// Control prefix '#', and the 8th-bit prefix Qbin when not 0.
Bytes EncodeField(const Bytes &Plain, uint8_t Qbin = 0);
Bytes DecodeField(const Bytes &Field, uint8_t Qbin = 0);

// A peer's Send-Init field (13 bytes): QBIN and the long-packet size as given.
Bytes SendInitField(uint8_t Qbin = 'Y', uint16_t LongMaxLen = 990);
// The same offering a sliding window of Slots (CAPAS bit 4 and WINDO).
Bytes WindowedSendInitField(uint8_t Slots);
// The same with the fields behind it that say what the peer is: WHATAMI
// (WhatAmI as the character sent: 'C' a server, 'B' a plain receiver, as
// C-Kermit says) and the system type "U1".
Bytes SendInitSaying(char WhatAmI);

} // namespace nuxkerm::testing
