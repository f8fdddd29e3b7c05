// Why the transfer watch pressed Abort: the first reason of a call (or of
// a file sent) holds, with whether the press was the transfer's failure
// (no answer from the peer) or the user's choice (a key, a signal). The
// engine tells a stop of its own as stopped; the cause says what it was.
#pragma once

#include <string>

#include "kermit/outcome.h"

namespace nuxkerm::library {

class TStopCause {
public:
    // A call begins: nothing pressed yet.
    void Reset() { *this = {}; }
    // A file of a send begins: the reason of the one before is spent.
    void ForgetReason() { Reason_.clear(); }
    void Press(const std::string &Why, bool Failure);

    bool Pressed() const { return !Reason_.empty(); }
    const std::string &Reason() const { return Reason_; }
    bool Failure() const { return Failure_; }
    bool ByUser() const { return ByUser_; }
    // What the face and the log say of a stop: the reason pressed, else
    // the line's hang-up, else "aborted".
    std::string Text(bool LineGone) const;
    // Told as the engine tells it, with the reason of a press here; a
    // failure's press makes the stop a failure.
    TFileOutcome Applied(TFileOutcome Told) const;

private:
    std::string Reason_;
    bool Failure_ = false;
    bool ByUser_ = false;
};

} // namespace nuxkerm::library
