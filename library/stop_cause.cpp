/*
 * Keeps the first reason given for stopping a transfer and puts it into the engine's outcome.
 */
#include "library/stop_cause.h"

#include "kermit/kermit.h"

namespace nuxkerm::library {

void TStopCause::Press(const std::string &Why, bool Failure)
{
    if (Reason_.empty()) {
        Reason_ = Why;
        Failure_ = Failure;
    }
    // A user's press counts even when an earlier failure already holds the reason.
    ByUser_ = ByUser_ || !Failure;
}

std::string TStopCause::Text(bool LineGone) const
{
    if (!Reason_.empty())
        return Reason_;
    if (LineGone)
        return kLineHungUpText;
    return "aborted";
}

TFileOutcome TStopCause::Applied(TFileOutcome Told) const
{
    // A file that ended otherwise keeps its own result.
    if (Told.Result == TFileResult::Stopped && !Reason_.empty()) {
        Told.Reason = Reason_;
        if (Failure_)
            Told.Result = TFileResult::Failed;
    }
    return Told;
}

} // namespace nuxkerm::library
