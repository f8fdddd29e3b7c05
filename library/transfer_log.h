// The transaction log: one line per file, appended to a file the host
// names, for scripts to read. Fields, separated by tabs: the time the file
// ended (UTC, ISO 8601), the direction (send, receive, serve), the name on
// the line, the local name, bytes, seconds, the result (done, failed,
// stopped) and the reason (empty when done).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace nuxkerm::library {

struct TLogEntry {
    std::time_t When = 0;
    std::string Direction;
    std::string LineName;
    std::string LocalName;
    int64_t Bytes = 0;
    uint32_t ElapsedMs = 0;
    std::string Result;
    std::string Reason;
};

// The line for Entry, with its newline; tabs and control characters in the
// names and the reason are escaped.
std::string LogLine(const TLogEntry &Entry);

// Appends the line to Path in one write, so that lines of two programs
// logging to one file do not mix. False, with the reason in Error, when the
// file cannot be written.
bool AppendToLog(const std::string &Path, const TLogEntry &Entry, std::string &Error);

} // namespace nuxkerm::library
