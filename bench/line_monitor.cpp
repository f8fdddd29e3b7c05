/*
 * A background thread polls the line's delivered-byte counters and records a timed sample when
 * they change, until Stop joins it and gives the samples away.
 */
#include "line_monitor.h"

namespace nuxkerm::bench {

LineMonitor::LineMonitor(const nuxkerm::testing::NullModem &Line, std::chrono::microseconds Every)
    : FLine(Line), FStart(std::chrono::steady_clock::now())
{
    FSamples.reserve(1 << 16);
    FThread = std::thread([this, Every] { Run(Every); });
}

LineMonitor::~LineMonitor()
{
    Stop();
}

std::vector<LineSample> LineMonitor::Stop()
{
    FStop = true;
    // Joining comes before the move because Run appends to FSamples without a lock. On the
    // destructor's later call the thread is no longer joinable.
    if (FThread.joinable())
        FThread.join();
    return std::move(FSamples);
}

void LineMonitor::Run(std::chrono::microseconds Every)
{
    LineSample Last;
    while (!FStop) {
        auto Stats = FLine.Stats();
        LineSample Now{std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count(),
                       Stats.Delivered[0], Stats.Delivered[1]};
        // An idle stretch adds no samples and shows only as a gap in time.
        if (Now.Forward != Last.Forward || Now.Back != Last.Back) {
            FSamples.push_back(Now);
            Last = Now;
        }
        // A sampler, not a spinner: the counters are read at this rate.
        std::this_thread::sleep_for(Every);
    }
}

} // namespace nuxkerm::bench
