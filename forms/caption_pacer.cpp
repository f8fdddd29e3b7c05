#include "forms/caption_pacer.h"

#include <utility>

#include "app/clock.h"

namespace nuxkerm::forms {

TCaptionPacer::TCaptionPacer(TShow Show) : show_(std::move(Show))
{
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Flush(); });
}

void TCaptionPacer::Show(const QString &Caption, bool Now)
{
    const uint32_t Tick = app::GetTickCount();
    if (Now || !shownAt_ || Tick - *shownAt_ >= kEveryMs) {
        timer_.stop();
        pending_.reset();
        shownAt_ = Tick;
        show_(Caption);
        return;
    }
    pending_ = Caption;
    if (!timer_.isActive())
        timer_.start(static_cast<int>(kEveryMs - (Tick - *shownAt_)));
}

void TCaptionPacer::Flush()
{
    timer_.stop();
    if (!pending_)
        return;
    const QString Caption = *pending_;
    pending_.reset();
    shownAt_ = app::GetTickCount();
    show_(Caption);
}

void TCaptionPacer::Restart()
{
    Flush();
    shownAt_.reset();
}

} // namespace nuxkerm::forms
