// Reading, writing, the error state and the escape functions of an open
// device.
//
// ReadComm never blocks. It returns the count of bytes delivered, negated
// when an error is pending afterwards (the caller then asks GetCommError).
// With nothing delivered it returns 0, error or not: 0 is the one count
// whose sign cannot say anything, so a caller that reads 0 asks
// GetCommError anyway.
//
// WriteComm hands the whole buffer to the line, waiting for room as the line
// takes it, but never longer than the time the bytes need at the line's
// speed plus a slack (output held by flow control must not hang the
// caller). It returns the count accepted, negated when the write met an
// error (CE_IOE: the line went away; CE_TXFULL: the deadline passed).
//
// On an id that is not open every function returns IE_NOPEN.
#include "comm/comm.h"
#include "comm/io.h"

#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "comm/line_tcp.h"
#include "comm/line_write.h"
#include "comm/notify.h"
#include "comm/port.h"
#include "comm/rates.h"

namespace nuxkerm::comm {

namespace {

uint32_t Slack = 2000;

// The driver's own failure of an escape function.
constexpr int32_t EscapeFailed = -1;

// Bits of the COMSTAT status byte.
constexpr uint8_t CtsHold = 0x01;
constexpr uint8_t XoffHold = 0x08;

using SteadyClock = std::chrono::steady_clock;

void HangUp(detail::Port &P)
{
    P.Errors |= CE_IOE;
    if (P.HungUp)
        return;
    P.HungUp = true;
    detail::ReportConnectionEnd(P);
    detail::NotifyHangUp(P);
}

int16_t Signed(size_t Count, bool Error)
{
    const auto N = static_cast<int16_t>(Count);
    return Error ? static_cast<int16_t>(-N) : N;
}

int32_t ModemLine(int Fd, unsigned long Request, int Line)
{
    return ::ioctl(Fd, Request, &Line) == 0 ? 0 : EscapeFailed;
}

int32_t SuspendOutput(detail::Port &P, bool Suspend)
{
    if (!P.Tty || ::tcflow(P.Fd, Suspend ? TCOOFF : TCOON) != 0)
        return EscapeFailed;
    P.OutputHeld = Suspend;
    return 0;
}

int32_t ResetDevice(const detail::Port &P)
{
    if (!P.Dev->Parallel)
        return 0;
    return ::ioctl(P.Fd, LPRESET) == 0 ? 0 : EscapeFailed;
}

} // namespace

namespace detail {

uint32_t OutputSlackMs() { return Slack; }
void SetOutputSlackMs(uint32_t Ms) { Slack = Ms; }

uint32_t OutputDeadlineMs(size_t Bytes, uint32_t Bps)
{
    if (Bps == 0)
        Bps = 9600;
    const uint64_t LineMs = (static_cast<uint64_t>(Bytes) * 10u * 1000u + Bps - 1) / Bps;
    return static_cast<uint32_t>(std::min<uint64_t>(LineMs + Slack, UINT32_MAX));
}

uint32_t PortBps(const Port &P)
{
    if (!P.Tty)
        return 0;
    termios T{};
    if (::tcgetattr(P.Fd, &T) != 0)
        return 0;
    return BitsPerSecond(cfgetospeed(&T));
}

void DrainOutput(const Port &P)
{
    if (!P.Tty || P.HungUp)
        return;
    int Queued = 0;
    if (::ioctl(P.Fd, TIOCOUTQ, &Queued) != 0 || Queued <= 0)
        return;
    const auto Deadline = SteadyClock::now()
                          + std::chrono::milliseconds(OutputDeadlineMs(static_cast<size_t>(Queued), PortBps(P)));
    // The kernel offers no bounded drain; the queue is looked at every few
    // milliseconds instead.
    while (::ioctl(P.Fd, TIOCOUTQ, &Queued) == 0 && Queued > 0 && SteadyClock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace detail

int16_t ReadComm(int16_t idComDev, void *lpvBuf, int16_t cbRead)
{
    detail::Port *P = detail::FindPort(idComDev);
    if (P == nullptr)
        return IE_NOPEN;
    P->ReadSincePost = true;
    auto *Out = static_cast<uint8_t *>(lpvBuf);
    const size_t Wanted = lpvBuf != nullptr && cbRead > 0 ? static_cast<size_t>(cbRead) : 0;
    size_t Delivered = 0;
    // What the notification read ahead comes first. When the window takes
    // all of it and that read emptied the device, the device is not asked
    // again: it would only be found empty, and bytes that come meanwhile
    // bring the next notification.
    bool Emptied = false;
    if (Wanted > 0 && P->AheadPos < P->AheadCount) {
        const size_t Take = std::min<size_t>(P->AheadCount - P->AheadPos, Wanted);
        Delivered += P->Input.Filter(P->Ahead.data() + P->AheadPos, Take, Out, P->Errors);
        P->AheadPos = static_cast<uint16_t>(P->AheadPos + Take);
        Emptied = P->AheadPos == P->AheadCount && std::exchange(P->AheadEmptied, false);
    }
    // Not cleared: read fills what the filter takes.
    std::array<uint8_t, 1024> Raw;
    while (!Emptied && P->Readable && Delivered < Wanted) {
        // The filter gives at most one byte for each raw byte, so reading no
        // more than is still wanted never overruns the caller's buffer.
        const size_t Chunk = std::min(Raw.size(), Wanted - Delivered);
        const ssize_t Got = ::read(P->Fd, Raw.data(), Chunk);
        if (Got > 0) {
            Delivered += P->Input.Filter(Raw.data(), static_cast<size_t>(Got), Out + Delivered, P->Errors);
            // A short read took all the device had: asking again would only
            // find it empty. Bytes that come meanwhile bring a notification.
            if (static_cast<size_t>(Got) < Chunk)
                break;
            continue;
        }
        if (Got < 0 && errno == EINTR)
            continue;
        // A terminal in raw mode (VMIN 1), a pipe and a socket read 0 only
        // once the far end has gone; other devices (a printer) read 0 when
        // they have nothing.
        if (Got == 0 && !P->Tty && !P->Stream)
            break;
        if (Got == 0 || detail::FarEndGone(*P, errno))
            HangUp(*P);
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            P->Errors |= CE_IOE;
        break;
    }
    detail::PollCounters(*P);
    if (Delivered < Wanted && !P->HungUp)
        detail::InputDrained(*P);
    return Signed(Delivered, P->Errors != 0);
}

int16_t WriteComm(int16_t idComDev, const void *lpvBuf, int16_t cbWrite)
{
    detail::Port *P = detail::FindPort(idComDev);
    if (P == nullptr)
        return IE_NOPEN;
    if (lpvBuf == nullptr || cbWrite <= 0)
        return 0;
    const auto *Bytes = static_cast<const uint8_t *>(lpvBuf);
    const auto Count = static_cast<size_t>(cbWrite);
    // The bound is on a real wait for the device, so it is kept in real
    // time, not on the application's clock.
    // Worked out only once the device has no room: most writes never wait.
    std::optional<SteadyClock::time_point> Deadline;
    size_t Done = 0;
    bool Failed = false;
    while (Done < Count) {
        const ssize_t Put = detail::WriteLine(*P, Bytes + Done, Count - Done);
        if (Put > 0) {
            Done += static_cast<size_t>(Put);
            continue;
        }
        if (Put < 0 && errno == EINTR)
            continue;
        if (Put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (detail::FarEndGone(*P, errno))
                HangUp(*P);
            else
                P->Errors |= CE_IOE;
            Failed = true;
            break;
        }
        if (!Deadline)
            Deadline = SteadyClock::now()
                       + std::chrono::milliseconds(detail::OutputDeadlineMs(Count, detail::PortBps(*P)));
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(*Deadline - SteadyClock::now());
        pollfd Wait{detail::OutputFd(*P), POLLOUT, 0};
        if (Left.count() <= 0 || ::poll(&Wait, 1, static_cast<int>(Left.count())) == 0) {
            P->Errors |= CE_TXFULL;
            Failed = true;
            break;
        }
    }
    return Signed(Done, Failed);
}

int16_t GetCommError(int16_t idComDev, COMSTAT *lpStat)
{
    detail::Port *P = detail::FindPort(idComDev);
    if (P == nullptr)
        return IE_NOPEN;
    detail::PollCounters(*P);
    if (lpStat != nullptr) {
        COMSTAT Stat{};
        int Queued = 0;
        if (P->Readable && ::ioctl(P->Fd, FIONREAD, &Queued) == 0)
            Stat.cbInQue = static_cast<uint16_t>(std::clamp(Queued + (P->AheadCount - P->AheadPos), 0, 0xFFFF));
        Queued = 0;
        if (::ioctl(detail::OutputFd(*P), TIOCOUTQ, &Queued) == 0)
            Stat.cbOutQue = static_cast<uint16_t>(std::clamp(Queued, 0, 0xFFFF));
        int Lines = 0;
        if (P->Tty && (P->Dcb.Flags & DCB_FOUTXCTSFLOW) != 0 && ::ioctl(P->Fd, TIOCMGET, &Lines) == 0
            && (Lines & TIOCM_CTS) == 0)
            Stat.Status |= CtsHold;
        if (P->OutputHeld)
            Stat.Status |= XoffHold;
        *lpStat = Stat;
    }
    const uint16_t Errors = P->Errors;
    P->Errors = 0;
    return static_cast<int16_t>(Errors);
}

int32_t EscapeCommFunction(int16_t idComDev, int16_t nFunction)
{
    detail::Port *P = detail::FindPort(idComDev);
    if (P == nullptr)
        return IE_NOPEN;
    switch (nFunction) {
    case SETXOFF: return SuspendOutput(*P, true);
    case SETXON: return SuspendOutput(*P, false);
    case SETRTS: return ModemLine(P->Fd, TIOCMBIS, TIOCM_RTS);
    case CLRRTS: return ModemLine(P->Fd, TIOCMBIC, TIOCM_RTS);
    case SETDTR: return ModemLine(P->Fd, TIOCMBIS, TIOCM_DTR);
    case CLRDTR: return ModemLine(P->Fd, TIOCMBIC, TIOCM_DTR);
    case RESETDEV: return ResetDevice(*P);
    case GETMAXLPT: return 0x81;
    case GETMAXCOM: return 3;
    default: return EscapeFailed;
    }
}

} // namespace nuxkerm::comm
