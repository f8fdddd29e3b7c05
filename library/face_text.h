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
    // Since the transfer last moved on, and the packet's sendings again
    // meanwhile (timeouts and NAKs of it).
    uint32_t WaitingMs = 0;
    uint16_t Retries = 0;
};

// How long the transfer may stand still before the status line says that
// it waits for the peer: a reply timeout's worth.
inline constexpr uint32_t kWaitingShownMs = 5000;

// "report.txt  40960/81393 bytes  50%  3683 bytes/s  0:11  0:11 left", cut
// to Width columns (the name gives way first). While the transfer has stood
// still for kWaitingShownMs, the rate and time left (which only fall then)
// give way to "waiting for the peer: 15 s, retry 3".
std::string StatusText(const TFileFigures &F, std::size_t Width);

// At a file's end: "report.txt: 81393 bytes in 22.1 s, 3683 bytes/s", or
// with Why "report.txt: stopped after 40960 bytes in 11.0 s: Why".
std::string SummaryText(const TFileFigures &F, std::string_view Why = {});

// Bytes per second over ElapsedMs, rounded (a zero time counts as one
// millisecond).
int64_t Rate(int64_t Bytes, uint32_t ElapsedMs);

} // namespace nuxkerm::library
