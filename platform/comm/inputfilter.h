// What the driver does to received bytes between the terminal and the
// caller's buffer: it takes out the marks that parity checking puts in the
// input, turning them into error flags, strips the bits above the character
// size (a pseudo-terminal, unlike a UART, passes 8 bits whatever the size),
// and applies the DCB's PeChar and null-discarding options.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nuxkerm.h"

namespace nuxkerm::comm::detail {

class InputFilter {
public:
    // Takes the options of a DCB that the line accepted.
    void Configure(const DCB &Dcb);

    // Filters In[0..Count) into Out, which has room for Count bytes: every
    // input byte gives at most one output byte. A mark split between two
    // calls is completed by the next. Errors found are ORed into Errors as
    // CE_ flags. Returns the number of bytes written to Out.
    size_t Filter(const uint8_t *In, size_t Count, uint8_t *Out, uint16_t &Errors);

private:
    enum class Mark : uint8_t { None, Ff, FfNul };

    bool marked_ = false;      // parity checking on: 0xFF starts a mark
    bool parityOn_ = false;    // a marked byte is a parity error, not a framing error
    bool peCharOn_ = false;
    bool discardNul_ = false;
    uint8_t peChar_ = 0;
    uint8_t mask_ = 0xFF;
    Mark state_ = Mark::None;
};

} // namespace nuxkerm::comm::detail
