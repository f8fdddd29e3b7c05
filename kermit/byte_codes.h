// The prefix encoding of single bytes, and a table of it for the bytes of a
// file: every byte of a file sent is encoded, and a look-up costs a fraction
// of the tests that decide an encoding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "kermit/control_prefix.h"

namespace nuxkerm {

// The encoding of one byte, 1 to 3 characters: the 8th-bit prefix when one
// is agreed (BinQuote not 0) and the byte has that bit, then the control
// prefix Quote for the control characters Prefixed names, which also stands
// in front of the prefix characters themselves. Returns how many characters
// it wrote to Out.
uint8_t EncodeOneByte(uint8_t B, uint8_t Quote, uint8_t BinQuote, const TControlPrefix &Prefixed, uint8_t *Out);

class TByteCodes {
public:
    // The longest encoding of a byte.
    static constexpr uint8_t kMaxSize = 3;

    // Makes the table hold the encodings under these prefixes (built again
    // only when they differ from the last).
    void Use(uint8_t Quote, uint8_t BinQuote, const TControlPrefix &Prefixed);
    // B's encoding: Size(B) characters at Code(B), which always has
    // kMaxSize readable.
    const uint8_t *Code(uint8_t B) const { return codes_[B].data(); }
    uint8_t Size(uint8_t B) const { return codes_[B][kMaxSize]; }

private:
    // The characters, then the count.
    std::array<std::array<uint8_t, kMaxSize + 1>, 256> codes_{};
    // What the table was built for: the two prefixes, and which bytes go
    // behind the control prefix.
    struct TKey {
        uint8_t Quote = 0;
        uint8_t BinQuote = 0;
        std::array<bool, 256> Prefixed{};
        bool operator==(const TKey &) const = default;
    };
    std::optional<TKey> builtFor_;
};

} // namespace nuxkerm
