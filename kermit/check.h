// The block checks a packet can end with: type 1, one character folded from
// the sum of the packet's characters; type 2, two characters of that sum
// taken to 12 bits; and type 3, three characters of the Kermit CRC-16 over
// them (CCITT polynomial, bits taken low first, register starting at 0).
// Type 1 lets one damaged packet in 64 through; type 3 finds every error of
// up to three bits and every burst of up to sixteen, so it is what this side
// asks for, and any of the three is used when the peer asks for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kermit/chars.h"

namespace nuxkerm {

inline constexpr uint8_t kCheckSum = 1;  // type 1
inline constexpr uint8_t kCheckSum2 = 2; // type 2
inline constexpr uint8_t kCheckCrc = 3;  // type 3

// The characters a check of the given type takes: 1, 2 or 3. Any other type
// is taken as 1.
constexpr uint8_t CheckLength(uint8_t Type) { return Type == kCheckCrc ? 3 : Type == kCheckSum2 ? 2 : 1; }

namespace detail {

constexpr std::array<uint16_t, 256> MakeCrcTable()
{
    std::array<uint16_t, 256> Table{};
    for (unsigned I = 0; I < 256; ++I) {
        unsigned Crc = I;
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc & 1) ? (Crc >> 1) ^ 0x8408u : Crc >> 1;
        Table[I] = static_cast<uint16_t>(Crc);
    }
    return Table;
}

inline constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

} // namespace detail

// Both checks over the same characters at once: which one the packet ends
// with is known only once its type character has been read.
class TBlockCheck {
public:
    constexpr void Add(uint8_t C)
    {
        Sum = static_cast<uint8_t>(Sum + C);
        Sum12 = static_cast<uint16_t>((Sum12 + C) & 0x0FFF);
        Crc = static_cast<uint16_t>((Crc >> 8) ^ detail::kCrcTable[(Crc ^ C) & 0xFF]);
    }

    // Adds N characters at once, keeping only the check of Type up to date
    // (the other fields are left behind): for a packet built to be sent,
    // whose check type is known before its first character. The CRC alone
    // costs a table step a character, the sums one addition.
    constexpr void AddOnly(uint8_t Type, const uint8_t *Chars, std::size_t N)
    {
        if (Type == kCheckCrc) {
            uint16_t C = Crc;
            for (std::size_t I = 0; I < N; ++I)
                C = static_cast<uint16_t>((C >> 8) ^ detail::kCrcTable[(C ^ Chars[I]) & 0xFF]);
            Crc = C;
            return;
        }
        uint32_t Total = 0;
        for (std::size_t I = 0; I < N; ++I)
            Total += Chars[I];
        Sum = static_cast<uint8_t>(Sum + Total);
        Sum12 = static_cast<uint16_t>((Sum12 + Total) & 0x0FFF);
    }

    constexpr uint16_t CrcValue() const { return Crc; }

    // Writes the check of the given type as printable characters; returns
    // how many (CheckLength(Type)).
    constexpr uint8_t Write(uint8_t Type, uint8_t *Out) const
    {
        if (Type == kCheckSum2) {
            Out[0] = tochar(static_cast<uint8_t>((Sum12 >> 6) & 0x3F));
            Out[1] = tochar(static_cast<uint8_t>(Sum12 & 0x3F));
            return 2;
        }
        if (Type != kCheckCrc) {
            Out[0] = BlockCheck(Sum);
            return 1;
        }
        Out[0] = tochar(static_cast<uint8_t>((Crc >> 12) & 0x0F));
        Out[1] = tochar(static_cast<uint8_t>((Crc >> 6) & 0x3F));
        Out[2] = tochar(static_cast<uint8_t>(Crc & 0x3F));
        return 3;
    }

    // True when Chars (CheckLength(Type) of them) is this check of that type.
    constexpr bool Matches(uint8_t Type, const uint8_t *Chars) const
    {
        std::array<uint8_t, 3> Expect{};
        const uint8_t N = Write(Type, Expect.data());
        for (uint8_t I = 0; I < N; ++I)
            if (Chars[I] != Expect[I])
                return false;
        return true;
    }

private:
    uint8_t Sum = 0;
    uint16_t Sum12 = 0;
    uint16_t Crc = 0;
};

} // namespace nuxkerm
