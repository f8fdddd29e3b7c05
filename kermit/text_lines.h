// A text file arrives in the protocol's canonical form, lines ended by CR LF;
// it is stored with Linux line ends. The CR LF pair is found across the
// data packets it may be split over; a CR that is not followed by LF is data
// and stays.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuxkerm {

class TCrlfToLf {
public:
    // Converts N bytes from In into Out, which holds at least N + 1 bytes (a
    // CR held back from the call before may come out first); returns the
    // count written.
    std::size_t Convert(const uint8_t *In, std::size_t N, uint8_t *Out);
    // At the end of the file: 1 and the held-back CR in Out[0], or 0.
    std::size_t Finish(uint8_t *Out);

private:
    bool HeldCr = false;
};

} // namespace nuxkerm
