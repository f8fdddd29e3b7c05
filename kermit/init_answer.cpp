// Answering a peer's Send-Init. The answer agrees to what both sides
// offered and to nothing more: a peer may take any capability or prefix
// the reply names as agreed, whatever it offered itself.
#include "kermit/chars.h"
#include "kermit/init_fields.h"
#include "kermit/kermit.h"

namespace nuxkerm {

using namespace init;

// The sender of the Send-Init decides 8th-bit prefixing: a prefix it names
// is used (when it clashes with none), and one that says 'Y' (willing when
// asked) or nothing is not asked to prefix, since its data follows its own
// offer, not the reply. On a line without the 8th bit, such a peer's bytes
// then arrive as the line carries them.
void TKermit::DecodeOffer(const uint8_t *Data, uint8_t Len)
{
    DecodeParams(Data, Len);
    BinQuote = UsableBinQuote(PeerQbin) ? PeerQbin : 0;
}

uint16_t TKermit::EncodeAnswer(uint8_t *Data, uint8_t Check) const
{
    // The window offered is the one agreed: never more than the peer's.
    const uint16_t N = EncodeParams(Data, Check, AgreedWindow());
    if (N <= CAPAS)
        return N;
    // 'Y' agrees to the prefix named, or leaves a willing peer as it is;
    // 'N' declines a prefix that cannot be used.
    Data[QBIN] = BinQuote == 0 && IsPrefixChar(PeerQbin) ? 'N' : 'Y';
    uint8_t Offered = PeerCapas;
    if (RemoteParams.LongMaxLen == 0)
        Offered &= static_cast<uint8_t>(~kCapasLong);
    Data[CAPAS] = tochar(static_cast<uint8_t>(unchar(Data[CAPAS]) & Offered));
    return N;
}

} // namespace nuxkerm
