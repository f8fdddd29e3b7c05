// Receive notifications. The rule: one CommNotifyEvent (CN_RECEIVE) is in
// flight per port at most. The device is watched, level-triggered, while no
// event is in flight; when input waits the watch stops and one event goes to
// the window, at once or after a short hold (settle.h says when). The event
// is done with when the window reads the port empty, or when it is
// destroyed (after its delivery, or when Qt discards it with a window that
// died); then the watch resumes, and input still waiting gives the next
// event. A handler that read nothing from the port gets the next event only
// after a short pause, so that a window that leaves the input where it is
// cannot make the loop spin.
//
// The receive threshold given to EnableCommNotification is no minimum: a
// single byte is told too, at the latest once the hold ends. Transmit
// notifications are never sent; the transmit threshold is accepted and
// ignored.
#include "comm/commnotify.h"

#include <sys/ioctl.h>
#include <poll.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <utility>

#include "comm/comm.h"
#include "comm/notify.h"
#include "comm/port.h"

namespace nuxkerm::comm {

namespace {

// How long a window that left the input unread waits for its next event.
constexpr int UnreadRetryMs = 10;

// Bytes in the device's input queue.
size_t WaitingBytes(int Fd)
{
    int Waiting = 0;
    return ::ioctl(Fd, FIONREAD, &Waiting) == 0 && Waiting > 0 ? static_cast<size_t>(Waiting) : 0;
}

// Whether a device with nothing left to read has hung up.
bool HungUp(int Fd)
{
    pollfd P{Fd, POLLIN, 0};
    if (::poll(&P, 1, 0) <= 0)
        return false;
    return (P.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void Post(detail::Port &P)
{
    auto *Event = new CommNotifyEvent(static_cast<uint16_t>(P.Dev->Id), CN_RECEIVE);
    P.Posted = Event;
    P.ReadSincePost = false;
    QCoreApplication::postEvent(P.Window.data(), Event);
}

// Tells the window of the Waiting bytes, or of the hang-up when there are
// none.
void Notify(detail::Port &P, size_t Waiting)
{
    if (Waiting == 0 && HungUp(P.Fd)) {
        // One last event, so that the window reads and learns of the
        // hang-up; then the watch ends for good.
        P.HungUp = true;
        P.Errors |= CE_IOE;
        detail::StopNotifications(P);
    }
    Post(P);
}

// Watches the device again, unless an event is in flight or one is held.
void Arm(detail::Port &P)
{
    if (P.Notifier && !P.HungUp && P.Posted == nullptr && !P.Window.isNull() && !(P.Hold && P.Hold->isActive()))
        P.Notifier->setEnabled(true);
}

// The device has something for us: input, or the news that the line is gone.
void OnReadable(int16_t Id)
{
    detail::Port *P = detail::FindPort(Id);
    if (P == nullptr || !P->Notifier)
        return;
    P->Notifier->setEnabled(false);
    if (P->Posted != nullptr || P->Window.isNull())
        return;
    const size_t Waiting = WaitingBytes(P->Fd);
    if (Waiting > 0) {
        const detail::Millis Hold =
            P->Settle.HoldFor(detail::SettleClock::now(), Waiting, detail::CharacterTime(P->Dcb));
        if (Hold.count() > 0) {
            P->Hold->start(Hold);
            return;
        }
    }
    Notify(*P, Waiting);
}

// A notification held back is due: whatever waits now is told. Input that
// someone read meanwhile leaves nothing to tell, and the watch resumes.
void OnHoldEnded(int16_t Id)
{
    detail::Port *P = detail::FindPort(Id);
    if (P == nullptr || !P->Notifier || P->Posted != nullptr || P->Window.isNull())
        return;
    const size_t Waiting = WaitingBytes(P->Fd);
    if (Waiting == 0 && !HungUp(P->Fd)) {
        Arm(*P);
        return;
    }
    Notify(*P, Waiting);
}

// The event in flight is gone: watch the device again.
void EventGone(const CommNotifyEvent *Event, uint16_t Id)
{
    if (QCoreApplication::closingDown())
        return;
    detail::Port *P = detail::FindPort(static_cast<int16_t>(Id));
    if (P == nullptr || P->Posted != Event)
        return; // an event of a port since closed, or one taken back
    P->Posted = nullptr;
    if (P->ReadSincePost) {
        Arm(*P);
        return;
    }
    if (P->Notifier) {
        const auto DeviceId = static_cast<int16_t>(Id);
        QTimer::singleShot(UnreadRetryMs, P->Notifier.get(), [DeviceId] {
            if (detail::Port *Again = detail::FindPort(DeviceId))
                Arm(*Again);
        });
    }
}

} // namespace

CommNotifyEvent::CommNotifyEvent(uint16_t wParam, int32_t lParam)
    : QEvent(eventType()), wParam_(wParam), lParam_(lParam)
{
}

CommNotifyEvent::~CommNotifyEvent() { EventGone(this, wParam_); }

QEvent::Type CommNotifyEvent::eventType()
{
    static const auto Type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return Type;
}

namespace detail {

void InputDrained(Port &P)
{
    P.Settle.Drained(SettleClock::now());
    if (P.Posted == nullptr)
        return;
    P.Posted = nullptr; // its destruction later changes nothing
    Arm(P);
}

void StopNotifications(Port &P)
{
    if (P.Notifier)
        P.Notifier->setEnabled(false);
    if (P.Hold)
        P.Hold->stop();
}

void NotifyHangUp(Port &P)
{
    StopNotifications(P);
    if (P.Notifier && P.Posted == nullptr && !P.Window.isNull())
        Post(P);
}

// Taking the event back removes every notification queued for that window;
// those of other ports are destroyed with it and so re-arm their ports.
void DropNotifications(Port &P)
{
    const CommNotifyEvent *InFlight = std::exchange(P.Posted, nullptr);
    if (InFlight != nullptr && !P.Window.isNull())
        QCoreApplication::removePostedEvents(P.Window.data(), CommNotifyEvent::eventType());
    P.Hold.reset();
    P.Notifier.reset();
}

} // namespace detail

bool EnableCommNotification(int16_t idComDev, HWND hwnd, int16_t cbWriteNotify, int16_t cbOutQueue)
{
    (void)cbOutQueue; // no transmit notifications
    detail::Port *P = detail::FindPort(idComDev);
    if (P == nullptr)
        return false;
    // Without an application object there is no event loop to watch with.
    if (hwnd != nullptr && QCoreApplication::instance() == nullptr)
        return false;
    detail::DropNotifications(*P);
    P->Window = hwnd;
    P->Settle = {};
    P->Settle.SetThreshold(cbWriteNotify, P->InQueue);
    if (hwnd == nullptr || !P->Readable)
        return true;
    P->Notifier = std::make_unique<QSocketNotifier>(P->Fd, QSocketNotifier::Read);
    P->Hold = std::make_unique<QTimer>();
    P->Hold->setSingleShot(true);
    P->Hold->setTimerType(Qt::PreciseTimer);
    const int16_t Id = idComDev;
    QObject::connect(P->Notifier.get(), &QSocketNotifier::activated, P->Notifier.get(),
                     [Id] { OnReadable(Id); });
    QObject::connect(P->Hold.get(), &QTimer::timeout, P->Hold.get(), [Id] { OnHoldEnded(Id); });
    // A line that hung up before is told once more, to the new window.
    P->HungUp = false;
    P->Notifier->setEnabled(true);
    return true;
}

} // namespace nuxkerm::comm
