// The fold of the engine's file outcomes into what a transfer call came to:
// the counts, the call's result, the server's closing line, and the log
// entry and summary line of each file. Pure: it knows no face and no clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "kermit/outcome.h"
#include "library/face_text.h"
#include "library/transfer_log.h"

namespace nuxkerm::library {

// How a transfer call went, as a whole.
enum class TCallResult : uint8_t {
    Done,    // every file done, and a server ended by its client
    Failed,  // a file not done (refused, discarded, failed), or the line or a FINISH failed
    Stopped, // stopped by the user, or a server ended by anything but its client
};

const char *CallResultName(TCallResult R);

struct TTallyCounts {
    unsigned Sent = 0;     // done, sent by a send of ours
    unsigned Received = 0; // done, received
    unsigned Served = 0;   // done, sent by the server on the peer's request
    unsigned Refused = 0;
    unsigned Discarded = 0;
    unsigned Failed = 0;
    unsigned Stopped = 0;

    unsigned NotDone() const { return Refused + Discarded + Failed + Stopped; }
    bool operator==(const TTallyCounts &) const = default;
};

// What a server or a send knew at its end, beside its files.
struct TCallEnd {
    bool Server = false;       // the call was KERMSERVER
    bool Client = false;       // with Server: a plain receive or a GET, which serves nothing
    bool PeerEnded = false;    // its client ended it (FINISH or BYE)
    bool LineGone = false;     // the line hung up
    bool FinishFailed = false; // a FINISH of ours went unanswered
    bool UserStopped = false;  // the user stopped it (a key, Abort, a signal)
};

class TTransferTally {
public:
    // Folds one file's end; Serving says a sent file went on a server's
    // behalf. Each outcome counts once, by its result alone.
    void Add(const TFileOutcome &O, bool Serving);
    const TTallyCounts &Counts() const { return Counts_; }
    TCallResult Result(const TCallEnd &End) const;
    // "Server: 2 received, 1 sent, 1 failed" ("Receive: 2 received,
    // 1 failed" for a plain receive or a GET), with the refused and the
    // discarded among the failed named apart, and "; Why" when its peer
    // did not end it.
    std::string ServerLine(const TCallEnd &End, std::string_view Why) const;
    void Clear() { Counts_ = {}; }

private:
    TTallyCounts Counts_;
};

// The log entry of one file's end. Serving as for Add.
TLogEntry LogEntryFor(const TFileOutcome &O, bool Serving, uint32_t ElapsedMs, std::time_t When);

// The face's line for one file's end; F holds its name as shown, its bytes
// and its time.
std::string OutcomeLine(const TFileFigures &F, TFileResult Result, std::string_view Why);

} // namespace nuxkerm::library
