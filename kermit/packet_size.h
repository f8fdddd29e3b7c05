// The length of the data fields a sender builds on a line that damages
// some of them: halved when a packet has to be sent again, grown back after
// a run of packets answered at the first try, never beyond what the peer
// agreed to nor below a floor that still carries a useful amount.
#pragma once

#include <cstdint>

namespace nuxkerm {

class TPacketSizer {
public:
    // A field at most this long; the fields it gives are then never longer.
    // The length reached so far is kept when it fits (the line stays what
    // it was from one file to the next).
    void SetCeiling(uint16_t Ceiling);
    // Back to the ceiling, for a new transaction.
    void Reset(uint16_t Ceiling);
    uint16_t Limit() const { return Limit_; }
    // A data packet was answered: at its first sending (Clean) or after it
    // had to be sent again (a NAK, a damaged reply, a timeout).
    void Answered(bool Clean);

    // The shortest field the length falls to; a ceiling below it is kept.
    static constexpr uint16_t kFloor = 80;
    // Answers at the first try in a row after which the length grows.
    static constexpr int kCleanRun = 4;

private:
    uint16_t Ceiling_ = 0;
    uint16_t Limit_ = 0;
    int Clean_ = 0;
};

} // namespace nuxkerm
