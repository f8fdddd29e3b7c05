// The tick count and the pauses. Only this clock reads time; the engine asks
// it, and tests install a simulated clock so that timeouts and pauses cost no
// real time.
#pragma once

#include <cstdint>

namespace nuxkerm::app {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds from a monotonic source, wrapping at 2^32.
    virtual uint32_t TickCount() = 0;
    // A pause that processes no messages: the thread sleeps for Ms.
    virtual void Sleep(uint32_t Ms) = 0;
    // Called by the message pump when nothing is pending: wait for the next
    // event for at most MaxMs (a real clock blocks in the event dispatcher,
    // a simulated one lets its time run on).
    virtual void Idle(uint32_t MaxMs) = 0;
    // Whether Idle also handles what is pending without waiting for it, so
    // that a turn of the message pump can go straight into it: true of a
    // wait in the event dispatcher, which sleeps only when nothing is ready.
    // A clock whose Idle lets its time run on says no, and the pump calls it
    // only for a turn that found nothing to do.
    virtual bool IdleHandlesPending() const { return false; }
    // How long a timer of the event loop waits to see Ms pass on this
    // clock: Ms on the real clock.
    virtual uint32_t TimerMs(uint32_t Ms) const { return Ms; }
};

// The clock in use: the real monotonic one unless a test installed another.
Clock &clock();
// Installs C (nullptr restores the real clock). Not owned.
void setClock(Clock *C);

// Shorthands for the clock in use.
inline uint32_t GetTickCount() { return clock().TickCount(); }
// Pauses Ms milliseconds without processing messages.
inline void Pause(uint32_t Ms) { clock().Sleep(Ms); }

// A clock for tests. Time stands still except when Sleep or Idle runs, or the
// test advances it. Idle still waits for real events, briefly, so that bytes
// that a peer is about to deliver do get delivered.
class SimulatedClock final : public Clock {
public:
    // IdleStepMs: how much simulated time one idle turn of the pump costs.
    // RealWaitMs: how long that turn waits for real events at most.
    explicit SimulatedClock(uint32_t IdleStepMs = 100, uint32_t RealWaitMs = 2);
    uint32_t TickCount() override { return now_; }
    void Sleep(uint32_t Ms) override { now_ += Ms; }
    void Idle(uint32_t MaxMs) override;
    // Simulated time runs apart from the timers' real time: a timer that
    // waits for it looks again every kTimerLookMs at most.
    static constexpr uint32_t kTimerLookMs = 200;
    uint32_t TimerMs(uint32_t Ms) const override { return Ms < kTimerLookMs ? Ms : kTimerLookMs; }
    void Advance(uint32_t Ms) { now_ += Ms; }
    void SetNow(uint32_t Ms) { now_ = Ms; }

private:
    uint32_t now_ = 0;
    uint32_t idleStep_;
    uint32_t realWait_;
};

// Installs a clock for the lifetime of the guard.
class ScopedClock {
public:
    explicit ScopedClock(Clock &C) { setClock(&C); }
    ~ScopedClock() { setClock(nullptr); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;
};

} // namespace nuxkerm::app
