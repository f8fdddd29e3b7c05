// Exceptions stop at event boundaries: a handler run from the Qt event loop
// or from an exported function must never let one reach Qt or the host.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace nuxkerm::app {

// How a caught error is shown. The default writes to standard error; the
// dialog layer installs one that shows a message box when there is a display.
using ErrorReporter = std::function<void(const std::string &Message)>;
void setErrorReporter(ErrorReporter Reporter); // empty restores the default

// Reports the exception E (its what(), or a generic text).
void ReportException(std::exception_ptr E);
// Reports Message the same way.
void ReportError(const std::string &Message) noexcept;

// Runs F; an exception that leaves it is reported and swallowed.
// Returns true when F completed.
template <class F>
bool RunGuarded(F &&Fn) noexcept
{
    try {
        Fn();
        return true;
    } catch (...) {
        ReportException(std::current_exception());
        return false;
    }
}

} // namespace nuxkerm::app
