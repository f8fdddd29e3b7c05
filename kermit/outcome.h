// What became of one file of a transfer, told by the engine once, when the
// file has ended one way or another. It is the one account of a file's fate
// that the layers above fold into what they show, log and return.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace nuxkerm {

enum class TFileDirection : uint8_t {
    Sent,     // this side read the file and sent it
    Received, // the peer sent it and this side stored it
};

enum class TFileResult : uint8_t {
    Done,      // sent to its end and acknowledged, or stored complete under its name
    Refused,   // turned down before its data (by the peer, or here for want of room)
    Discarded, // its sender gave it up (an end of file that says so)
    Failed,    // the line, the peer or the disk failed it
    Stopped,   // this side stopped the transfer (Abort)
};

struct TFileOutcome {
    TFileDirection Direction = TFileDirection::Sent;
    // The name as it went on the line (the file header's), as it came.
    std::string LineName;
    // Where the file is on this side's disk: a sent file's path; a received
    // file's final name, or the name an incomplete one is kept under
    // (NAME.part), or empty when nothing of it was kept.
    std::string LocalName;
    // Bytes as they are on the disk: read from a sent file, written to a
    // received one (a text file's with its line ends as stored).
    uint64_t Bytes = 0;
    TFileResult Result = TFileResult::Done;
    // Why it did not end done, in words for the user; empty when done.
    std::string Reason;

    bool operator==(const TFileOutcome &) const = default;
};

class TKermit;
using TOutcomeEvent = std::function<void(TKermit *Sender, const TFileOutcome &Outcome)>;

// The result's name as the transaction log writes it.
constexpr const char *ResultName(TFileResult R)
{
    switch (R) {
    case TFileResult::Done: return "done";
    case TFileResult::Refused: return "refused";
    case TFileResult::Discarded: return "discarded";
    case TFileResult::Failed: return "failed";
    case TFileResult::Stopped: return "stopped";
    }
    return "failed";
}

} // namespace nuxkerm
