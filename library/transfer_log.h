// The transaction log: one line per file, appended to a file the host
// names, for scripts to read. Fields, separated by tabs: the time the file
// ended (UTC, ISO 8601), the direction (send, receive, serve), the name on
// the line, the local name, bytes, seconds, the result (done, failed,
// stopped) and the reason (empty when done).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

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

// Text as a field of the log: every byte but letters, digits, space and
// . , _ - + : / written as %XX (its value in hex), '%' too, so that no
// line means anything to a shell and each field reads back exactly.
std::string LogField(std::string_view Text);

// The line for Entry, with its newline; the names and the reason go
// through LogField once.
std::string LogLine(const TLogEntry &Entry);

// Appends the line to Path in one write, so that lines of two programs
// logging to one file do not mix. The log is written only where it is a
// regular file of this user with one name, reached through no link, in a
// folder that others may not write or that is sticky; it is created so if
// missing. False, with the reason in Error, when the file cannot or may not
// be written.
bool AppendToLog(const std::string &Path, const TLogEntry &Entry, std::string &Error);

} // namespace nuxkerm::library
