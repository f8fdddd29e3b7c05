/*
 * Turns stop signals and key presses into the two callbacks given at construction. Signals go
 * straight to Abort_, while keys pass through Key(), which serves an open question first. The
 * answer is only stored, for the caller to read through Answer().
 */
#include "library/call_input.h"

#include <utility>

#include "library/quiet_stderr.h"
#include "library/stop_signals.h"
#include "library/terminal_keys.h"

namespace nuxkerm::library {

namespace {

constexpr char kEsc = 27;

} // namespace

TCallInput::TCallInput(bool WithKeys, std::function<void(const std::string &Why)> Abort, std::function<void()> Retry)
    : Abort_(std::move(Abort)), Retry_(std::move(Retry)), Quiet_(std::make_unique<TQuietStderr>())
{
    Signals_ =
        std::make_unique<TStopSignals>([this](int Signal) { Abort_(std::string("stopped by ") + SignalName(Signal)); });
    if (WithKeys)
        Keys_ = std::make_unique<TTerminalKeys>([this](char K) { Key(K); });
}

// The keys go first: the terminal's settings come back before standard
// error does.
TCallInput::~TCallInput()
{
    Keys_.reset();
    Signals_.reset();
    Quiet_.reset();
}

void TCallInput::Asked(std::string_view Keys)
{
    // Only a view is kept, so the characters must outlive the question.
    AskedKeys_ = Keys;
    Answer_ = 0;
}

void TCallInput::Key(char Key)
{
    if (!AskedKeys_.empty()) {
        // With "ao" asked, the first 'a' is the answer; a second 'a' falls through and aborts.
        if (Answer_ == 0 && AskedKeys_.find(Key) != std::string_view::npos) {
            Answer_ = Key;
            return;
        }
        if (Key != kEsc && Key != 'a' && Key != 'A')
            return;
    }
    if (Key == 'a' || Key == 'A' || Key == kEsc)
        Abort_("aborted");
    else if (Key == 'r' || Key == 'R')
        Retry_();
}

} // namespace nuxkerm::library
