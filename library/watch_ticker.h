// The transfer watch's ticker: one single-shot timer for the next deadline
// that can come (the give-up time of a transfer under way, the terminal's
// status refresh while a file goes), so that an idle server, or one between
// files, wakes for nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace nuxkerm::library {

// The status line is drawn again at least this often while a file goes,
// so that its rate and time left move on a stalled line; the give-up time
// is looked at as often while the File Already Exists question waits.
inline constexpr uint32_t kStatusRefreshMs = 1000;

// What the next deadline depends on.
struct TTickerFacts {
    uint32_t GiveUpMs = 0;       // 0: the stand-in never gives up
    bool Watching = false;       // a transfer under way, not stopped yet
    bool Asking = false;         // the File Already Exists question is open
    uint32_t QuietMs = 0;        // since the transfer last showed life
    bool StatusLine = false;     // a file goes on the terminal face
    uint32_t SinceStatusMs = 0;  // since the status line was drawn
};

// Milliseconds until the next deadline, or none to wait for.
std::optional<uint32_t> TickerWaitMs(const TTickerFacts &F);

class TWatchTicker {
public:
    explicit TWatchTicker(std::function<void()> OnTick);
    ~TWatchTicker();
    TWatchTicker(const TWatchTicker &) = delete;
    TWatchTicker &operator=(const TWatchTicker &) = delete;

    // Due WaitMs from now on the clock in use; stopped with none.
    void Arm(std::optional<uint32_t> WaitMs);
    bool Armed() const;
    // Fn from the event loop at once (not inside the event being handled),
    // unless the ticker has gone by then.
    void Soon(std::function<void()> Fn);
    // No tick from here on: the watch is being taken apart.
    void Stop();

private:
    std::unique_ptr<QTimer> Timer_;
};

} // namespace nuxkerm::library
