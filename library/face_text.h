// The texts of the transfer face: the status line, the lines that start and
// end a file, and names made safe to print. Pure functions of their inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuxkerm::library {

// Where one file stands.
struct TFileFigures {
    std::string Name;            // escaped for the terminal already
    int64_t Bytes = 0;           // moved so far
    std::optional<int64_t> Size; // when known: the file's own size when sending
    uint32_t ElapsedMs = 0;      // since the file started
};

// "report.txt  40960/81393 bytes  50%  3683 bytes/s  0:11  0:11 left", cut
// to Width columns (the name gives way first).
std::string StatusText(const TFileFigures &F, std::size_t Width);

// At a file's end: "report.txt: 81393 bytes in 22.1 s, 3683 bytes/s", or
// with Why "report.txt: stopped after 40960 bytes in 11.0 s: Why".
std::string SummaryText(const TFileFigures &F, std::string_view Why = {});

// Bytes per second over ElapsedMs, rounded (a zero time counts as one
// millisecond).
int64_t Rate(int64_t Bytes, uint32_t ElapsedMs);

} // namespace nuxkerm::library
