// The packets of one transfer as each end wrote them and as the other end
// took them. A packet taken that the other end never wrote is damage that
// passed the block check (or garbage that did): a fault of the
// line that the protocol cannot see, where no end is to blame. Anything else
// that goes wrong is a fault of an end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nuxkerm::faults {

class EngineEnd;

struct TracedPacket {
    uint8_t Seq = 0;
    char Type = 0;
    std::string Data; // the data field, without a long packet's extended header
    auto operator<=>(const TracedPacket &) const = default;
};

struct EndTrace {
    std::set<TracedPacket> Sent;
    std::vector<TracedPacket> Taken; // handed to a handler, in order
};

// A frame as it goes on the line: pad characters, MARK, LEN, SEQ, TYPE, a
// long packet's LENX1, LENX2 and header check, the data, the block check.
// Empty unless it is whole and both checks are right.
std::optional<TracedPacket> ParseFrame(std::string_view Frame);

// Our end: every frame it writes, and every packet its dispatcher hands on.
// Chains to the end's OnFrame and OnPacket handlers set before.
void TraceEnd(EngineEnd &End, EndTrace &Trace);

// C-Kermit's end, from its packet log: a packet counts as taken when its
// checks are right and C-Kermit's next packet answers it (the same number)
// or follows it (the next one); an 'E' always.
EndTrace TraceFromCKermitLog(const std::filesystem::path &Log);

// The packets Receiver took that Sender never wrote, as "D6 Y12".
std::string NeverSent(const EndTrace &Receiver, const EndTrace &Sender);

} // namespace nuxkerm::faults
