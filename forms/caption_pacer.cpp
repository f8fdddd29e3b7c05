#include "forms/caption_pacer.h"

#include "app/clock.h"
#include "forms/tlabel.h"

namespace nuxkerm::forms {

TCaptionPacer::TCaptionPacer(TLabel *&Label) : label_(Label)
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
        if (label_ != nullptr)
            label_->SetCaption(Caption);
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
    if (label_ != nullptr)
        label_->SetCaption(Caption);
}

void TCaptionPacer::Restart()
{
    Flush();
    shownAt_.reset();
}

} // namespace nuxkerm::forms
