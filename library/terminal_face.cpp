/*
 * Draws a transfer's status line at a limited pace and drops it before a line, a prompt or the
 * object's end, with StatusShown_ recording whether one is up.
 */
#include "library/terminal_face.h"

#include "app/clock.h"
#include "app/standard_error.h"

namespace nuxkerm::library {

namespace {

// The status line follows progress at most this often.
constexpr uint32_t kStatusEveryMs = 250;

} // namespace

TTerminalFace::~TTerminalFace()
{
    if (StatusShown_)
        app::DropStatus();
}

void TTerminalFace::MeasureWidth() { Width_ = app::ErrorColumns(); }

bool TTerminalFace::StatusDue(bool Force) const
{
    // Force skips the wait, not the face check; the unsigned difference stays right when the tick
    // count wraps.
    return Kind_ == TFaceKind::Terminal &&
           (Force || !StatusShown_ || app::GetTickCount() - LastShownTick_ >= kStatusEveryMs);
}

void TTerminalFace::Status(const TFileFigures &F, bool Force)
{
    if (!StatusDue(Force))
        return;
    LastShownTick_ = app::GetTickCount();
    // The last column stays free, so a full line does not wrap.
    app::ShowStatus(StatusText(F, Width_ - 1));
    StatusShown_ = true;
}

uint32_t TTerminalFace::SinceStatus() const { return app::GetTickCount() - LastShownTick_; }

void TTerminalFace::Line(const std::string &Text)
{
    if (StatusShown_)
        app::DropStatus();
    // The next Status then draws at once, without the 250 ms wait.
    StatusShown_ = false;
    app::ShownLine(Text);
}

void TTerminalFace::Prompt(const std::string &Text)
{
    if (StatusShown_)
        app::DropStatus();
    StatusShown_ = false;
    Write(Text);
}

void TTerminalFace::Write(const std::string &Text) const { app::ShownText(Text); }

} // namespace nuxkerm::library
