// When a transfer was on the line, from the simulator's byte counters: from
// the first byte to the last one before the line falls idle, once the sender
// has put at least the file's size on it. This leaves out the programs'
// start-up and any pause of a sender after its Break, so that throughput is
// the line's, not the process's.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace nuxkerm::bench {

// Cumulative bytes delivered from the sender's end (Forward) and from the
// receiver's (Back), at a time in seconds. Recorded when a counter changes.
struct LineSample {
    double Seconds = 0;
    std::uint64_t Forward = 0;
    std::uint64_t Back = 0;
};

struct TransferSpan {
    double Start = 0;
    double End = 0;
    // What the sender's end had put on the line by End: the file as
    // encoded, with its framing and the transaction's other packets.
    std::uint64_t Forward = 0;
    double Seconds() const { return End - Start; }
};

// Nothing when no byte moved or the sender never put MinForward bytes on
// the line.
std::optional<TransferSpan> FindTransferSpan(const std::vector<LineSample> &Samples, std::uint64_t MinForward,
                                             double IdleSeconds);

} // namespace nuxkerm::bench
