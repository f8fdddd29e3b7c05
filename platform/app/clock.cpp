#include "app/clock.h"

#include "app/eventwait.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <thread>

namespace nuxkerm::app {

namespace detail {

namespace {

// The target of the one-shot timer that bounds a wait. Its expiry is an
// event like any other and so ends the dispatcher's wait; nothing more is to
// be done with it.
class WaitBound final : public QObject {
protected:
    void timerEvent(QTimerEvent *) override {}
};

} // namespace

void WaitForEvents(uint32_t MaxMs)
{
    QAbstractEventDispatcher *Dispatcher = QAbstractEventDispatcher::instance();
    if (Dispatcher == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(MaxMs));
        return;
    }
    if (MaxMs == 0) {
        Dispatcher->processEvents(QEventLoop::AllEvents);
        return;
    }
    // The bound is a timer of its own (killed when Bound goes), so a nested
    // wait started by a handler below gets a fresh one and never eats ours.
    WaitBound Bound;
    Bound.startTimer(static_cast<int>(std::min<uint32_t>(MaxMs, INT_MAX)), Qt::CoarseTimer);
    Dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace detail

namespace {

class MonotonicClock final : public Clock {
public:
    uint32_t TickCount() override
    {
        timespec Now{};
        clock_gettime(CLOCK_MONOTONIC, &Now);
        const uint64_t Ms = static_cast<uint64_t>(Now.tv_sec) * 1000u
                            + static_cast<uint64_t>(Now.tv_nsec) / 1000000u;
        return static_cast<uint32_t>(Ms); // wraps at 2^32 like the tick count
    }

    // The engine's pauses must not dispatch packets or button clicks, so this
    // is a plain sleep, not a wait in the event dispatcher.
    void Sleep(uint32_t Ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

    void Idle(uint32_t MaxMs) override { detail::WaitForEvents(MaxMs); }
};

MonotonicClock RealClock;
Clock *Current = &RealClock;

} // namespace

Clock &clock() { return *Current; }

void setClock(Clock *C) { Current = C != nullptr ? C : &RealClock; }

SimulatedClock::SimulatedClock(uint32_t IdleStepMs, uint32_t RealWaitMs)
    : idleStep_(IdleStepMs), realWait_(RealWaitMs)
{
}

void SimulatedClock::Idle(uint32_t MaxMs)
{
    detail::WaitForEvents(std::min(MaxMs, realWait_));
    now_ += idleStep_;
}

} // namespace nuxkerm::app
