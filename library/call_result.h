// How the last transfer call went, kept for the host to ask for: the
// library hands results back through its extension exports and never
// through the environment. A call that is running, or a process in which
// none has ended, has no result: it never reads as done.
#pragma once

#include <optional>

#include "library/transfer_tally.h"

namespace nuxkerm::library {

struct TCallRecord {
    TCallResult Result = TCallResult::Failed;
    // Of the series of sends so far (from its first KERMSENDFILE), or of
    // the server call.
    TTallyCounts Counts;
};

// The result of the last transfer call that ended; none while one runs.
const std::optional<TCallRecord> &LastCall();

// A file a send was asked for that is no regular file: it counts as failed
// in the series it belongs to, until the series ends.
void CountMissingFile();
void SeriesEnded();

// Around one transfer export: the result reads none from here on until the
// call ends. The watch records how the call went when it ends; a call that
// ended without one (refused, no file, nothing to end, an error before the
// transfer started) records Fallback, with the series' missing files.
class TCallRecording {
public:
    explicit TCallRecording(TCallResult Fallback, bool EndsSeries = false);
    ~TCallRecording();
    TCallRecording(const TCallRecording &) = delete;
    TCallRecording &operator=(const TCallRecording &) = delete;

    // How the call went, told by the watch while it still has it.
    static void Record(TCallResult Result, const TTallyCounts &Counts);
    // Forgets what was recorded so far in this call (a series it ended
    // first): the call's own result is still to come.
    void Restart();

private:
    TCallResult Fallback_;
    bool EndsSeries_;
};

} // namespace nuxkerm::library
