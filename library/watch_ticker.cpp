/*
 * Picks the nearest of the transfer's deadlines and runs one Qt timer for it. The timer fires once
 * per Arm, so its owner must work out the wait and arm it again after a tick.
 */
#include "library/watch_ticker.h"

#include <QTimer>

#include <algorithm>

#include "app/clock.h"

namespace nuxkerm::library {

std::optional<uint32_t> TickerWaitMs(const TTickerFacts &F)
{
    std::optional<uint32_t> Wait;
    // With GiveUpMs 30000, QuietMs 12000 and a status line drawn 300 ms ago, the waits are 18000
    // and 700, and 700 wins.
    const auto Sooner = [&Wait](uint32_t Ms) { Wait = Wait ? std::min(*Wait, Ms) : Ms; };
    // While the File Already Exists question is open the give-up time
    // waits; the ticker looks again once a second.
    if (F.GiveUpMs != 0 && F.Watching)
        Sooner(F.Asking ? kStatusRefreshMs : F.QuietMs < F.GiveUpMs ? F.GiveUpMs - F.QuietMs : 0);
    if (F.StatusLine)
        Sooner(kStatusRefreshMs - std::min(F.SinceStatusMs, kStatusRefreshMs));
    return Wait;
}

TWatchTicker::TWatchTicker(std::function<void()> OnTick) : Timer_(std::make_unique<QTimer>())
{
    Timer_->setSingleShot(true);
    QObject::connect(Timer_.get(), &QTimer::timeout, std::move(OnTick));
}

TWatchTicker::~TWatchTicker() = default;

void TWatchTicker::Arm(std::optional<uint32_t> WaitMs)
{
    if (!Timer_)
        return;
    if (!WaitMs) {
        Timer_->stop();
        return;
    }
    Timer_->start(static_cast<int>(app::clock().TimerMs(std::max<uint32_t>(*WaitMs, 1))));
}

bool TWatchTicker::Armed() const { return Timer_ && Timer_->isActive(); }

void TWatchTicker::Soon(std::function<void()> Fn)
{
    // The timer is the call's context object, so Stop also drops an Fn still queued.
    if (Timer_)
        QTimer::singleShot(0, Timer_.get(), std::move(Fn));
}

void TWatchTicker::Stop() { Timer_.reset(); }

} // namespace nuxkerm::library
