/*
 * Turns the record of one ended file into a tab-separated line and appends it to the log. The log
 * is opened and closed for each line, so no descriptor stays open between files.
 */
#include "library/transfer_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "files/name_text.h"


namespace nuxkerm::library {

std::string LogLine(const TLogEntry &E)
{
    std::array<char, 32> Time{};
    std::tm Utc{};
    ::gmtime_r(&E.When, &Utc);
    std::strftime(Time.data(), Time.size(), "%Y-%m-%dT%H:%M:%SZ", &Utc);
    std::array<char, 24> Seconds{};
    // Tenths are cut, not rounded: 12370 ms gives 12 and 370 / 100 = 3, so "12.3".
    std::snprintf(Seconds.data(), Seconds.size(), "%u.%u", E.ElapsedMs / 1000, (E.ElapsedMs % 1000) / 100);
    return std::string(Time.data()) + '\t' + E.Direction + '\t' + files::EscapeForTerminal(E.LineName) + '\t' +
           files::EscapeForTerminal(E.LocalName) + '\t' + std::to_string(E.Bytes) + '\t' + Seconds.data() + '\t' + E.Result +
           '\t' + files::EscapeForTerminal(E.Reason) + '\n';
}

bool AppendToLog(const std::string &Path, const TLogEntry &Entry, std::string &Error)
{
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (Fd < 0) {
        Error = std::strerror(errno);
        return false;
    }
    const std::string Line = LogLine(Entry);
    const ssize_t N = ::write(Fd, Line.data(), Line.size());
    // Kept before close, which may set errno itself and would then hide why the write failed.
    const int WriteErrno = errno;
    const bool Closed = ::close(Fd) == 0;
    if (N != static_cast<ssize_t>(Line.size()) || !Closed) {
        Error = N < 0 ? std::strerror(WriteErrno) : "short write";
        return false;
    }
    return true;
}

} // namespace nuxkerm::library
