// The character transforms of the Kermit protocol, the sequence-number step
// and the one-character block check. All arithmetic is on 8-bit values and
// wraps modulo 256.
#pragma once

#include <cstdint>

namespace nuxkerm {

constexpr uint8_t tochar(uint8_t X) { return static_cast<uint8_t>(X + 32); }
constexpr uint8_t unchar(uint8_t X) { return static_cast<uint8_t>(X - 32); }
constexpr uint8_t ctl(uint8_t X) { return static_cast<uint8_t>(X ^ 64); }

// The sequence number that follows N.
constexpr uint8_t NextSeq(uint8_t N) { return static_cast<uint8_t>((N + 1) % 64); }

// The block check of type 1 over a running sum S (only S mod 256 matters),
// already turned into its printable character.
constexpr uint8_t BlockCheck(uint8_t S)
{
    return tochar(static_cast<uint8_t>((S + ((S & 192) >> 6)) & 63));
}

// The character that a control prefix stands in front of, back to the byte it
// encodes: '@'..'_' and '?' lose their 64 bit, everything else (the prefix
// itself among them) stands for itself. The 8th bit passes through.
constexpr uint8_t UnCtl(uint8_t C)
{
    const uint8_t T = C & 127;
    return ((T >= 64 && T <= 95) || T == 63) ? ctl(C) : C;
}

// True for characters that may serve as a prefix: printable and outside
// 63..95, the range of the characters a control prefix stands in front of.
constexpr bool IsPrefixChar(uint8_t C) { return (C >= 33 && C <= 62) || (C >= 96 && C <= 126); }

} // namespace nuxkerm
