#include "app/pump.h"

#include "app/clock.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QPointer>

namespace nuxkerm::app {

namespace {

// How long one idle turn waits for the next event. Timeouts are compared in
// whole seconds, so half a second is fine enough; whatever ends a wait early
// (a packet, a click, WakeUp) is an event that ends this one too. A shorter
// bound only wakes a sender up for nothing while its reply is on the line
// (a 1 KB packet at 38400 bps takes 260 ms).
constexpr uint32_t IdleBoundMs = 500;

QEvent::Type WakeEventType()
{
    static const auto Type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return Type;
}

// Watches every event delivered on the UI thread (an event filter on the
// application object sees them all), so that the pump knows whether a turn
// handled anything. The dispatcher's own answer is not enough: what it
// counts differs between dispatchers (the plain Unix one counts ready
// descriptors, not the posted events it sent).
class DeliveryCounter final : public QObject {
public:
    explicit DeliveryCounter(QCoreApplication *App) : QObject(App) { App->installEventFilter(this); }
    unsigned long Count() const { return count_; }

protected:
    bool eventFilter(QObject *, QEvent *E) override
    {
        ++count_;
        return E->type() == WakeEventType(); // a no-op for everyone else
    }

private:
    unsigned long count_ = 0;
};

// One counter per application object; it goes with the application.
DeliveryCounter &CounterFor(QCoreApplication *App)
{
    static QPointer<DeliveryCounter> Counter;
    if (Counter.isNull() || Counter->parent() != App)
        Counter = new DeliveryCounter(App);
    return *Counter;
}

} // namespace

void ProcessMessages() { ProcessMessages(IdleBoundMs); }

void ProcessMessages(uint32_t MaxWaitMs)
{
    QCoreApplication *App = QCoreApplication::instance();
    QAbstractEventDispatcher *Dispatcher = QAbstractEventDispatcher::instance();
    if (App == nullptr || Dispatcher == nullptr) {
        // Without an application object no event can be pending; the turn
        // is only the bounded pause that keeps a caller's loop from spinning.
        clock().Idle(std::min(MaxWaitMs, IdleBoundMs));
        return;
    }
    if (clock().IdleHandlesPending()) {
        // One pass of the dispatcher: what is ready is handled at once, and
        // only a turn with nothing ready sleeps. A look without waiting
        // first would cost a second pass, and a poll, for every wake-up.
        // Posted events (a WakeUp's among them) are ready too: this turn
        // delivers them and returns.
        clock().Idle(MaxWaitMs);
        return;
    }
    DeliveryCounter &Counter = CounterFor(App);
    const unsigned long Before = Counter.Count();
    QCoreApplication::sendPostedEvents();
    const bool Dispatched = Dispatcher->processEvents(QEventLoop::AllEvents);
    if (!Dispatched && Counter.Count() == Before)
        clock().Idle(MaxWaitMs);
}

void WakeUp()
{
    QCoreApplication *App = QCoreApplication::instance();
    if (App == nullptr) {
        if (QAbstractEventDispatcher *Dispatcher = QAbstractEventDispatcher::instance())
            Dispatcher->wakeUp();
        return;
    }
    // An event rather than a bare dispatcher wake-up: the turn that delivers
    // it has handled something and returns without waiting.
    QCoreApplication::postEvent(App, new QEvent(WakeEventType()));
}

} // namespace nuxkerm::app
