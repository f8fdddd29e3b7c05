// SIGINT, SIGTERM and SIGHUP while a transfer export runs: each presses
// Abort, so that the peer is told and the port gets its settings back; a
// second one ends the program at once. The host's own handlers, and
// signals it ignores (nohup), are left as they are.
#pragma once

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace nuxkerm::library {

class TStopSignals {
public:
    // OnStop runs on the application thread, from the event loop, with the
    // signal's number. Only one instance acts at a time; a nested one does
    // nothing.
    explicit TStopSignals(std::function<void(int Signal)> OnStop);
    ~TStopSignals();
    TStopSignals(const TStopSignals &) = delete;
    TStopSignals &operator=(const TStopSignals &) = delete;

private:
    void Drain();

    std::function<void(int)> OnStop_;
    bool Acting_ = false;
    int Pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> Notifier_;
    struct sigaction Saved_[3] = {};
    bool Installed_[3] = {false, false, false};
};

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
const char *SignalName(int Signal);

} // namespace nuxkerm::library
