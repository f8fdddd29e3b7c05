// DecodeData on any data field, with any prefixes, as the receiver calls it:
// piece by piece it must give exactly the bytes the field encodes, however
// small the output buffer, never write past it, and get on with each call.
//
// Input: flags (1: repeat counts on, 2: an 8th-bit prefix agreed), the
// control prefix, the repeat prefix, the 8th-bit prefix, the piecewise
// output size (0: 2048), then the field.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "kermit/kermit.h"

namespace nuxkerm::fuzz {
namespace {

// The field as the peer meant it, written from the rules on their own: a
// repeat prefix (unless it is the control prefix) takes a count and the
// byte to repeat, an 8th-bit prefix (unless it is the control prefix) sets
// that bit of the byte after it, a control prefix turns '@'..'_' and '?'
// into their control characters and takes anything else as it is. A
// sequence cut off by the end of the field is dropped.
Bytes Reference(const Bytes &F, uint8_t Quote, bool Repeat, uint8_t Rept, uint8_t Qbin)
{
    Bytes Out;
    std::size_t I = 0;
    while (I < F.size()) {
        uint8_t C = F[I++];
        std::size_t Count = 1;
        if (Repeat && C == Rept && C != Quote) {
            if (I + 2 > F.size())
                break;
            Count = static_cast<uint8_t>(F[I++] - 32);
            C = F[I++];
        }
        uint8_t High = 0;
        if (Qbin != 0 && C == Qbin && C != Quote) {
            if (I >= F.size())
                break;
            High = 0x80;
            C = F[I++];
        }
        if (C == Quote) {
            if (I >= F.size())
                break;
            C = F[I++];
            const uint8_t T = C & 0x7F;
            if ((T >= 0x40 && T <= 0x5F) || T == 0x3F)
                C ^= 0x40;
        }
        Out.insert(Out.end(), Count, static_cast<uint8_t>(C | High));
    }
    return Out;
}

} // namespace
} // namespace nuxkerm::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    using namespace nuxkerm;
    using namespace nuxkerm::fuzz;
    Input In(Data, Size);
    const uint8_t Flags = In.Byte();
    TKermit K;
    K.RemoteParams.CtlQuote = In.Byte();
    K.RemoteParams.RepeatPrefix = In.Byte();
    const uint8_t Qbin = In.Byte();
    K.RepeatOn = (Flags & 1) != 0;
    K.BinQuote = (Flags & 2) ? Qbin : 0;
    const uint8_t CapByte = In.Byte();
    const uint16_t Capacity = CapByte == 0 ? uint16_t{kDecodeBufSize} : CapByte;
    Bytes Field = In.Take(0xFFFF);
    const auto Len = static_cast<uint16_t>(Field.size());
    // The field alone on the heap, so that a read past its end is seen.
    const std::unique_ptr<uint8_t[]> Src(new uint8_t[Len ? Len : 1]);
    std::copy(Field.begin(), Field.end(), Src.get());

    const Bytes Want = Reference(Field, K.RemoteParams.CtlQuote, K.RepeatOn, K.RemoteParams.RepeatPrefix, K.BinQuote);

    // Piecewise, into an output buffer of exactly Capacity bytes.
    {
        const std::unique_ptr<uint8_t[]> Dst(new uint8_t[Capacity]);
        TDecodeCursor Cursor;
        Bytes Got;
        std::size_t Calls = 0;
        while (!Cursor.AtEnd(Len)) {
            FUZZ_CHECK(++Calls <= Want.size() + Len + 1u, "the piecewise decode does not get on");
            const uint16_t N = K.DecodeData(Src.get(), Len, Cursor, Dst.get(), Capacity);
            FUZZ_CHECK(N <= Capacity, "more than the output buffer holds");
            FUZZ_CHECK(Cursor.Pos <= Len, "the cursor left the field");
            if (N == 0) {
                FUZZ_CHECK(Cursor.AtEnd(Len), "nothing decoded, yet the field is not done");
                break;
            }
            Got.insert(Got.end(), Dst.get(), Dst.get() + N);
        }
        FUZZ_CHECK(Got == Want, "the piecewise decode differs from the field's meaning");
    }

    if (!K.RepeatOn)
        FUZZ_CHECK(Want.size() <= Len, "a field without repeat counts grew when decoded");
    return 0;
}
