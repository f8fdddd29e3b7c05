#include "library/terminal_face.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "app/clock.h"

namespace nuxkerm::library {

namespace {

// The status line follows progress at most this often.
constexpr uint32_t kStatusEveryMs = 250;

} // namespace

void TTerminalFace::MeasureWidth()
{
    winsize W{};
    Width_ = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &W) == 0 && W.ws_col > 10 ? W.ws_col : 80;
}

void TTerminalFace::Status(const TFileFigures &F, bool Force)
{
    if (Kind_ != TFaceKind::Terminal)
        return;
    const uint32_t Now = app::GetTickCount();
    if (!Force && StatusShown_ && Now - LastShownTick_ < kStatusEveryMs)
        return;
    LastShownTick_ = Now;
    Write("\r" + StatusText(F, Width_ - 1) + "\033[K");
    StatusShown_ = true;
}

uint32_t TTerminalFace::SinceStatus() const { return app::GetTickCount() - LastShownTick_; }

void TTerminalFace::Line(const std::string &Text) { Prompt(Text + "\n"); }

void TTerminalFace::MakeWay()
{
    if (StatusShown_)
        Write("\r\033[K");
    StatusShown_ = false;
}

void TTerminalFace::Prompt(const std::string &Text)
{
    MakeWay();
    Write(Text);
}

void TTerminalFace::Write(const std::string &Text) const
{
    std::size_t Done = 0;
    while (Done < Text.size()) {
        const ssize_t N = ::write(STDERR_FILENO, Text.data() + Done, Text.size() - Done);
        if (N <= 0)
            return; // standard error closed or full: the transfer goes on
        Done += static_cast<std::size_t>(N);
    }
}

} // namespace nuxkerm::library
