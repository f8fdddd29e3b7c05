#include "comm/inputfilter.h"

#include <cstring>

#include "comm/comm.h"

namespace nuxkerm::comm::detail {

void InputFilter::Configure(const DCB &Dcb)
{
    const bool Marked = (Dcb.Flags & DCB_FPARITY) != 0;
    // A half-read mark means nothing once marking is switched off.
    if (Marked != marked_)
        state_ = Mark::None;
    marked_ = Marked;
    parityOn_ = Dcb.Parity != NOPARITY;
    peCharOn_ = (Dcb.Flags & DCB_FPECHAR) != 0;
    discardNul_ = (Dcb.Flags & DCB_FNULL) != 0;
    peChar_ = static_cast<uint8_t>(Dcb.PeChar);
    mask_ = Dcb.ByteSize >= 5 && Dcb.ByteSize < 8
                ? static_cast<uint8_t>((1u << Dcb.ByteSize) - 1u)
                : uint8_t{0xFF};
}

size_t InputFilter::Filter(const uint8_t *In, size_t Count, uint8_t *Out, uint16_t &Errors)
{
    // The common line (8 bits, no marking, NULs kept) passes bytes as they
    // are: one copy instead of a byte-by-byte walk.
    if (!marked_ && state_ == Mark::None && mask_ == 0xFF && !discardNul_) {
        std::memcpy(Out, In, Count);
        return Count;
    }
    size_t Written = 0;
    const auto Deliver = [&](uint8_t Byte, bool Faulty) {
        if (Faulty && peCharOn_) {
            Out[Written++] = peChar_;
            return;
        }
        Byte &= mask_;
        if (Byte == 0 && discardNul_)
            return;
        Out[Written++] = Byte;
    };

    for (size_t I = 0; I < Count; ++I) {
        const uint8_t Byte = In[I];
        switch (state_) {
        case Mark::None:
            if (marked_ && Byte == 0xFF)
                state_ = Mark::Ff;
            else
                Deliver(Byte, false);
            break;
        case Mark::Ff:
            if (Byte == 0x00) {
                state_ = Mark::FfNul;
            } else {
                // 0xFF 0xFF is a real 0xFF. Anything else after 0xFF does not
                // come from the terminal; the lone 0xFF is dropped, since one
                // input byte may give no more than one output byte.
                state_ = Mark::None;
                Deliver(Byte, false);
            }
            break;
        case Mark::FfNul:
            state_ = Mark::None;
            // 0xFF 0x00 0x00 is how the terminal marks a break (and a parity
            // error on a NUL byte, which it cannot be told from): a break
            // delivers no byte.
            if (Byte == 0x00) {
                Errors |= CE_BREAK;
            } else {
                Errors |= parityOn_ ? CE_RXPARITY : CE_FRAME;
                Deliver(Byte, true);
            }
            break;
        }
    }
    return Written;
}

} // namespace nuxkerm::comm::detail
