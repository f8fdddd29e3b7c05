// Receive notifications. The rule: one CommNotifyEvent (CN_RECEIVE) is in
// flight per port at most. The device is watched, level-triggered, while no
// event is in flight; when input waits one event goes to the window, at once
// or after a short hold (settle.h says when). The event is done with when the
// window reads the port empty, or when it is destroyed (after its delivery,
// or when Qt discards it with a window that died); input still waiting then
// gives the next event. A handler that read nothing from the port gets the
// next event only after a short pause, so that a window that leaves the
// input where it is cannot make the loop spin.
//
// A window on the driver's own thread (the usual case) is told there and
// then: the driver reads what the device has in one call, keeps it for the
// window's ReadComm, and sends the event to the window within the same turn
// of the event loop, with the watch left on. One wake-up thus costs one read;
// no event is posted, and the watch is not switched off and on around it. A
// window on another thread gets a posted event, and the device is read only
// when it reads.
//
// The receive threshold given to EnableCommNotification is no minimum: a
// single byte is told too, at the latest once the hold ends. Transmit
// notifications are never sent; the transmit threshold is accepted and
// ignored.
#include "comm/commnotify.h"

#include <sys/ioctl.h>
#include <poll.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <utility>

#include "comm/comm.h"
#include "comm/line_tcp.h"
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

// Whether the window can be told on this thread, there and then.
bool TellsHere(const detail::Port &P)
{
    return !P.Window.isNull() && P.Window->thread() == QThread::currentThread();
}

bool HasAhead(const detail::Port &P) { return P.AheadPos < P.AheadCount; }

// What reading ahead found.
enum class AheadRead { Bytes, Nothing, Failed };

// Reads what the device has, in one call, behind what is kept already.
AheadRead ReadAhead(detail::Port &P)
{
    if (!HasAhead(P))
        P.AheadPos = P.AheadCount = 0;
    const size_t Room = P.Ahead.size() - P.AheadCount;
    if (Room == 0) {
        P.AheadEmptied = false;
        return AheadRead::Bytes;
    }
    for (;;) {
        const ssize_t Got = ::read(P.Fd, P.Ahead.data() + P.AheadCount, Room);
        if (Got > 0) {
            P.AheadCount = static_cast<uint16_t>(P.AheadCount + Got);
            P.AheadEmptied = static_cast<size_t>(Got) < Room;
            return AheadRead::Bytes;
        }
        if (Got < 0 && errno == EINTR)
            continue;
        if ((Got == 0 && !P.Tty && !P.Stream) || (Got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
            return HasAhead(P) ? AheadRead::Bytes : AheadRead::Nothing;
        // A hang-up (a terminal, a pipe or a socket reads 0 or fails then)
        // or another failure: the window's own read meets it and reports it.
        return AheadRead::Failed;
    }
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
        detail::ReportConnectionEnd(P);
        detail::StopNotifications(P);
    }
    Post(P);
}

// Sends the event to the window on this thread. The handler may close the
// port, or run the event loop and so bring a nested notification.
void Tell(detail::Port &P)
{
    const auto Id = static_cast<int16_t>(P.Dev->Id);
    {
        CommNotifyEvent Event(static_cast<uint16_t>(Id), CN_RECEIVE);
        P.Posted = &Event;
        P.ReadSincePost = false;
        QCoreApplication::sendEvent(P.Window.data(), &Event);
    }
    // What the read ahead found says nothing once the window has had it.
    if (detail::Port *Again = detail::FindPort(Id))
        Again->AheadEmptied = false;
}

// Watches the device again, unless an event is in flight or one is held.
void Arm(detail::Port &P)
{
    if (P.Notifier && !P.HungUp && P.Posted == nullptr && !P.Window.isNull() && !(P.Hold && P.Hold->isActive()))
        P.Notifier->setEnabled(true);
}

// Watches the device again; bytes already read ahead, which the device no
// longer shows, are told at once.
void Resume(detail::Port &P)
{
    Arm(P);
    if (HasAhead(P) && P.Notifier && P.Posted == nullptr && !P.Window.isNull() && !(P.Hold && P.Hold->isActive())) {
        if (TellsHere(P))
            Tell(P);
        else
            Post(P);
    }
}

// Tells later, from the event loop, when this port is still open then.
void ResumeLater(detail::Port &P, int Ms)
{
    if (!P.Notifier)
        return;
    const auto DeviceId = static_cast<int16_t>(P.Dev->Id);
    QTimer::singleShot(Ms, P.Notifier.get(), [DeviceId] {
        if (detail::Port *Again = detail::FindPort(DeviceId))
            Resume(*Again);
    });
}

// Holds the notification of Waiting bytes back when settle.h says so.
bool Held(detail::Port &P, size_t Waiting)
{
    const detail::Millis Hold =
        P.Settle.HoldFor(detail::SettleClock::now(), Waiting, P.CharTime);
    if (Hold.count() <= 0)
        return false;
    P.Notifier->setEnabled(false);
    P.Hold->start(Hold);
    return true;
}

// The device has something for us: input, or the news that the line is gone.
void OnReadable(int16_t Id)
{
    detail::Port *P = detail::FindPort(Id);
    if (P == nullptr || !P->Notifier)
        return;
    if (P->Posted == nullptr && TellsHere(*P)) {
        switch (ReadAhead(*P)) {
        case AheadRead::Nothing: return; // someone read it meanwhile
        case AheadRead::Failed:
            P->Notifier->setEnabled(false);
            Notify(*P, P->AheadCount - P->AheadPos);
            return;
        case AheadRead::Bytes:
            if (!Held(*P, P->AheadCount - P->AheadPos))
                Tell(*P);
            return;
        }
    }
    P->Notifier->setEnabled(false);
    if (P->Posted != nullptr || P->Window.isNull())
        return;
    const size_t Waiting = WaitingBytes(P->Fd);
    if (Waiting > 0 && Held(*P, Waiting))
        return;
    Notify(*P, Waiting);
}

// A notification held back is due: whatever waits now is told. Input that
// someone read meanwhile leaves nothing to tell, and the watch resumes.
void OnHoldEnded(int16_t Id)
{
    detail::Port *P = detail::FindPort(Id);
    if (P == nullptr || !P->Notifier || P->Posted != nullptr || P->Window.isNull())
        return;
    if (TellsHere(*P)) {
        if (ReadAhead(*P) == AheadRead::Failed) {
            Notify(*P, P->AheadCount - P->AheadPos);
            return;
        }
        Resume(*P);
        return;
    }
    const size_t Waiting = WaitingBytes(P->Fd) + (P->AheadCount - P->AheadPos);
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
        // A window that took only part of what was read ahead hears of the
        // rest from the event loop.
        Arm(*P);
        if (HasAhead(*P))
            ResumeLater(*P, 0);
        return;
    }
    if (P->Notifier) {
        P->Notifier->setEnabled(false);
        ResumeLater(*P, UnreadRetryMs);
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
    if (HasAhead(*P))
        ResumeLater(*P, 0);
    return true;
}

bool ExpectComm(int16_t idComDev, uint16_t cbMore)
{
    detail::Port *P = detail::FindPort(idComDev);
    if (P == nullptr)
        return false;
    P->Settle.Expect(cbMore);
    return true;
}

} // namespace nuxkerm::comm
