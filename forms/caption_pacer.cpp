#include "forms/caption_pacer.h"

#include <utility>

#include "app/clock.h"

namespace nuxkerm::forms {

TCaptionPacer::TCaptionPacer(TShow Show) : show_(std::move(Show))
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { TimerDue(); });
}

void TCaptionPacer::Changed(bool Now)
{
    const uint32_t Tick = app::GetTickCount();
    if (Now || !shownAt_ || Tick - *shownAt_ >= kEveryMs) {
        ShowNow(Tick);
        return;
    }
    if (waitingSince_)
        return;
    waitingSince_ = Tick;
    timer_.start(static_cast<int>(app::clock().TimerMs(kEveryMs)));
}

void TCaptionPacer::ShowNow(uint32_t Tick)
{
    if (timer_.isActive())
        timer_.stop();
    waitingSince_.reset();
    shownAt_ = Tick;
    show_();
}

// The timer runs on the event loop's clock; the wait is measured on the
// application's, which a test may hold still or run ahead.
void TCaptionPacer::TimerDue()
{
    if (!waitingSince_)
        return;
    const uint32_t Waited = app::GetTickCount() - *waitingSince_;
    if (Waited >= kEveryMs) {
        ShowNow(app::GetTickCount());
        return;
    }
    timer_.start(static_cast<int>(app::clock().TimerMs(kEveryMs - Waited)));
}

void TCaptionPacer::Flush()
{
    if (waitingSince_)
        ShowNow(app::GetTickCount());
}

void TCaptionPacer::Restart()
{
    Flush();
    shownAt_.reset();
}

} // namespace nuxkerm::forms
