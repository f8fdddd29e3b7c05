#include "app/clock.h"

#include "app/eventwait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace nuxkerm::app {

namespace detail {

namespace {

// The bound of a wait: a one-shot timer whose expiry is an event like any
// other and so ends the dispatcher's wait; nothing more is to be done with it.
// A bound is kept from one wait to the next: a loop that waits for the same
// deadline turn after turn (a reply wait woken by every byte) keeps its
// timer running, where starting and killing one per turn would cost an
// object and two timer registrations a byte.
class WaitBound final : public QObject {
public:
    explicit WaitBound(QObject *Parent) : QObject(Parent) {}

    void Arm(uint32_t MaxMs)
    {
        const auto Now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
        const int64_t Deadline = Now + MaxMs;
        // The caller read its own clock a moment ago: a millisecond either way
        // is the same deadline.
        if (timer_ != 0 && Deadline >= deadline_ - 1 && Deadline <= deadline_ + 1)
            return;
        Disarm();
        timer_ = startTimer(static_cast<int>(std::min<uint32_t>(MaxMs, INT_MAX)), Qt::CoarseTimer);
        deadline_ = Deadline;
    }

protected:
    void timerEvent(QTimerEvent *) override { Disarm(); }

private:
    void Disarm()
    {
        if (timer_ != 0)
            killTimer(std::exchange(timer_, 0));
    }

    int timer_ = 0;
    int64_t deadline_ = 0;
};

// The bounds of the waits under way on this thread, one per depth: a nested
// wait, started by a handler below, has one of its own and never eats ours.
// They go with the application object; off its thread a wait makes its own.
thread_local std::vector<QPointer<WaitBound>> Bounds;
thread_local size_t Depth = 0;

WaitBound *BoundAt(size_t Level)
{
    QCoreApplication *App = QCoreApplication::instance();
    if (App == nullptr || App->thread() != QThread::currentThread())
        return nullptr;
    if (Bounds.size() <= Level)
        Bounds.resize(Level + 1);
    QPointer<WaitBound> &Bound = Bounds[Level];
    if (Bound.isNull())
        Bound = new WaitBound(App);
    return Bound.data();
}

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
    struct Level {
        size_t Index = Depth++;
        ~Level() { --Depth; }
    } Here;
    WaitBound *Kept = BoundAt(Here.Index);
    std::optional<WaitBound> Own;
    WaitBound &Bound = Kept != nullptr ? *Kept : Own.emplace(nullptr);
    Bound.Arm(MaxMs);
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
    bool IdleHandlesPending() const override { return true; }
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
