#include "app/report.h"

#include <unistd.h>

#include <new>
#include <string>
#include <utility>

#include "app/standard_error.h"

namespace nuxkerm::app {

namespace {

ErrorReporter &Installed()
{
    static ErrorReporter Reporter;
    return Reporter;
}

// A message names files, which may hold bytes a terminal would obey: the
// writer escapes it. Without the memory to build the line, a fixed one.
void WriteToStandardError(const char *Message) noexcept
{
    try {
        ErrorLine(std::string("nuxkerm: ") + Message);
    } catch (...) {
        static constexpr char Fixed[] = "nuxkerm: out of memory\n";
        [[maybe_unused]] const ssize_t Written = ::write(STDERR_FILENO, Fixed, sizeof Fixed - 1);
    }
}

} // namespace

void setErrorReporter(ErrorReporter Reporter) { Installed() = std::move(Reporter); }

// Called from noexcept boundaries: nothing may leave it, not even a failure
// of the reporter itself, which then falls back to standard error.
void ReportException(std::exception_ptr E)
{
    // The text is copied while the exception is still being handled; when
    // even that copy fails for want of memory, the fixed texts remain.
    std::string What;
    const char *Fallback = "unknown error";
    try {
        if (E)
            std::rethrow_exception(E);
    } catch (const std::bad_alloc &) {
        Fallback = "out of memory";
    } catch (const std::exception &Ex) {
        try {
            What = Ex.what();
        } catch (...) {
            Fallback = "out of memory";
        }
    } catch (...) {
    }
    try {
        if (What.empty())
            What = Fallback;
        if (const ErrorReporter &Reporter = Installed()) {
            Reporter(What);
            return;
        }
    } catch (...) {
    }
    WriteToStandardError(What.empty() ? Fallback : What.c_str());
}

void ReportError(const std::string &Message) noexcept
{
    try {
        if (const ErrorReporter &Reporter = Installed()) {
            Reporter(Message);
            return;
        }
    } catch (...) {
    }
    WriteToStandardError(Message.c_str());
}

} // namespace nuxkerm::app
