/*
 * Holds each CR back until the next byte, perhaps in a later call, shows whether it is dropped.
 */
#include "kermit/text_lines.h"

namespace nuxkerm {

std::size_t TCrlfToLf::Convert(const uint8_t *In, std::size_t N, uint8_t *Out)
{
    std::size_t J = 0;
    for (std::size_t I = 0; I < N; ++I) {
        const uint8_t B = In[I];
        if (HeldCr && B != '\n')
            Out[J++] = '\r';
        // CR CR LF comes out as CR LF.
        HeldCr = B == '\r';
        if (!HeldCr)
            Out[J++] = B;
    }
    return J;
}

std::size_t TCrlfToLf::Finish(uint8_t *Out)
{
    if (!HeldCr)
        return 0;
    HeldCr = false;
    Out[0] = '\r';
    return 1;
}

} // namespace nuxkerm
