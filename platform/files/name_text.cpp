#include "files/name_text.h"

#include <cstdint>

namespace nuxkerm::files {

namespace {

bool InRange(unsigned char B, unsigned char Low, unsigned char High) { return B >= Low && B <= High; }

// The bytes a lead byte's sequence takes and the range its second byte
// must fall in, which rules out overlong forms, surrogates and code points
// beyond U+10FFFF; 0 for a byte that leads no sequence.
struct Lead {
    std::size_t Length = 0;
    unsigned char Low = 0x80, High = 0xBF;
};

Lead LeadOf(unsigned char B)
{
    if (InRange(B, 0xC2, 0xDF))
        return {2};
    if (B == 0xE0)
        return {3, 0xA0, 0xBF};
    if (B == 0xED)
        return {3, 0x80, 0x9F};
    if (InRange(B, 0xE1, 0xEF))
        return {3};
    if (B == 0xF0)
        return {4, 0x90, 0xBF};
    if (InRange(B, 0xF1, 0xF3))
        return {4};
    if (B == 0xF4)
        return {4, 0x80, 0x8F};
    return {};
}

} // namespace

NameChar NextNameChar(std::string_view Text, std::size_t Pos)
{
    const auto B = static_cast<unsigned char>(Text[Pos]);
    if (B < 0x80)
        return {1, B >= 0x20 && B != 0x7F};
    const Lead L = LeadOf(B);
    if (L.Length == 0 || Pos + L.Length > Text.size())
        return {1, false};
    const auto Second = static_cast<unsigned char>(Text[Pos + 1]);
    if (!InRange(Second, L.Low, L.High))
        return {1, false};
    for (std::size_t I = 2; I < L.Length; ++I)
        if (!InRange(static_cast<unsigned char>(Text[Pos + I]), 0x80, 0xBF))
            return {1, false};
    // U+0080..U+009F are the C1 controls: 0xC2 0x80..0x9F.
    const bool C1 = B == 0xC2 && Second <= 0x9F;
    return {L.Length, !C1};
}

std::string EscapeForTerminal(std::string_view Text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string Out;
    Out.reserve(Text.size());
    for (std::size_t Pos = 0; Pos < Text.size();) {
        const NameChar C = NextNameChar(Text, Pos);
        for (std::size_t I = 0; I < C.Length; ++I, ++Pos) {
            const auto B = static_cast<unsigned char>(Text[Pos]);
            if (C.Shown) {
                if (B == '\\')
                    Out += '\\';
                Out += static_cast<char>(B);
            } else {
                Out += "\\x";
                Out += Hex[B >> 4];
                Out += Hex[B & 15];
            }
        }
    }
    return Out;
}

} // namespace nuxkerm::files
