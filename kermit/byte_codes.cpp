/*
 * Encodes a byte with its prefixes, and fills a 256-entry table from that same routine so the two
 * cannot disagree.
 */
#include "kermit/byte_codes.h"

#include "kermit/chars.h"

namespace nuxkerm {

// With '#' and '&' as prefixes and control characters prefixed, 129 becomes "&#A": '&' takes the
// 8th bit, leaving 1, and ctl(1) is 'A'.
uint8_t EncodeOneByte(uint8_t B, uint8_t Quote, uint8_t BinQuote, const TControlPrefix &Prefixed, uint8_t *Out)
{
    uint8_t N = 0;
    if (BinQuote != 0 && (B & 128) != 0) {
        Out[N++] = BinQuote;
        B &= 127;
    }
    const uint8_t T = B & 127;
    if (T == Quote || (BinQuote != 0 && T == BinQuote)) {
        Out[N++] = Quote;
    } else if (Prefixed(B)) {
        Out[N++] = Quote;
        B = ctl(B);
    }
    Out[N++] = B;
    return N;
}

void TByteCodes::Use(uint8_t Quote, uint8_t BinQuote, const TControlPrefix &Prefixed)
{
    TKey Key{Quote, BinQuote, {}};
    for (unsigned B = 0; B < 256; ++B)
        Key.Prefixed[B] = Prefixed(static_cast<uint8_t>(B));
    // Key holds the prefixing decisions themselves, so any changed byte forces a rebuild.
    if (builtFor_ == Key)
        return;
    for (unsigned B = 0; B < 256; ++B) {
        auto &Entry = codes_[B];
        Entry[kMaxSize] = EncodeOneByte(static_cast<uint8_t>(B), Quote, BinQuote, Prefixed, Entry.data());
    }
    builtFor_ = Key;
}

} // namespace nuxkerm
