// Samples the simulator's byte counters on a thread of its own while a
// transfer runs, for FindTransferSpan afterwards.
#pragma once

#include "transfer_span.h"

#include "nullmodem.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace nuxkerm::bench {

class LineMonitor {
public:
    // Direction 0 (A to B) is taken as the sender's.
    explicit LineMonitor(const nuxkerm::testing::NullModem &Line,
                         std::chrono::microseconds Every = std::chrono::microseconds(500));
    ~LineMonitor();
    LineMonitor(const LineMonitor &) = delete;
    LineMonitor &operator=(const LineMonitor &) = delete;

    // Stops sampling and hands over what was seen (seconds from construction).
    std::vector<LineSample> Stop();

private:
    void Run(std::chrono::microseconds Every);

    const nuxkerm::testing::NullModem &FLine;
    std::chrono::steady_clock::time_point FStart;
    std::vector<LineSample> FSamples;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace nuxkerm::bench
