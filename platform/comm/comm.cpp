// Opening and closing the driver's devices.
//
// A device is held by one opener at a time: within this process by its
// entry in the port table, across processes by an exclusive flock on the
// device, which the holder's close or exit releases, and by a UUCP lock
// file (comm/uucp_lock.h), which the close removes. A device on which no
// flock can be taken at all (ENOLCK, a file system without flock) is used
// without one, and so is this process's controlling terminal, which is
// its session's. Only a device of the port's kind is opened
// (comm/device_kind.h). A serial port may also be standard input and
// output or a TCP connection (comm/line_name.h).
#include "comm/comm.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <linux/serial.h>

#include <cerrno>

#include "comm/device_kind.h"
#include "comm/errors.h"
#include "comm/io.h"
#include "comm/line_name.h"
#include "comm/line_stdio.h"
#include "comm/line_tcp.h"
#include "comm/lineset.h"
#include "comm/notify.h"
#include "comm/port.h"
#include "comm/uucp_lock.h"

namespace nuxkerm::comm {

namespace {

int OpenDevice(const std::string &Path, bool Parallel, bool &Readable)
{
    Readable = true;
    constexpr int Mode = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int Fd = ::open(Path.c_str(), O_RDWR | Mode);
    // A printer port may take output only.
    if (Fd < 0 && Parallel && (errno == EACCES || errno == EPERM || errno == EROFS || errno == EINVAL)) {
        Fd = ::open(Path.c_str(), O_WRONLY | Mode);
        Readable = false;
    }
    return Fd;
}

// Unix98 pseudo-terminal slaves have the majors 136..143, the old BSD ones 3.
bool IsPseudoTerminal(int Fd)
{
    struct stat St {};
    if (::fstat(Fd, &St) != 0 || !S_ISCHR(St.st_mode))
        return false;
    const unsigned Major = major(St.st_rdev);
    return (Major >= 136 && Major <= 143) || Major == 3;
}

// Puts a terminal into raw mode and reads back the line settings it has.
int16_t PrepareTerminal(detail::Port &P)
{
    if (::tcgetattr(P.Fd, &P.Saved) != 0) {
        P.Tty = false; // nothing of ours to restore at close
        return detail::DriverError(errno);
    }
    termios Raw = P.Saved;
    detail::SetRawMode(Raw);
    termios Now{};
    if (::tcsetattr(P.Fd, TCSANOW, &Raw) != 0 || ::tcgetattr(P.Fd, &Now) != 0)
        return detail::DriverError(errno);
    P.Dcb = detail::DcbFromTermios(Now);
    return 0;
}

// A device that is no terminal (a printer) has no line settings; its record
// starts as 9600 baud, 8 data bits, no parity, one stop bit.
DCB PlainDeviceDcb()
{
    DCB D{};
    D.BaudRate = 9600;
    D.ByteSize = 8;
    D.Flags = DCB_FBINARY;
    return D;
}

// The device at Path, opened without blocking and without writing a byte,
// so that what is no port of its kind is left as it was, and locked.
int16_t OpenLockedDevice(detail::Port &P, const std::string &Path)
{
    const bool Parallel = P.Dev->Parallel;
    P.Fd = OpenDevice(Path, Parallel, P.Readable);
    if (P.Fd < 0)
        return detail::DriverError(errno);
    if (kind::Refusal(P.Fd, Parallel) != nullptr)
        return IE_BADID;
    P.Tty = ::isatty(P.Fd) == 1;
    if (kind::IsOwnTerminal(P.Fd))
        return 0;
    if (::flock(P.Fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EINVAL)
        return detail::DriverError(errno);
    if (uucp::Take(Path, P.LockFile) != 0)
        return IE_OPEN;
    return 0;
}

// A serial port's device, standard input and output, or a TCP connection
// (comm/line_name.h); a printer port is a device only.
int16_t OpenLine(detail::Port &P, const std::string &Path)
{
    const line::Kind Kind = P.Dev->Parallel ? line::Kind::Device : line::KindOf(Path);
    switch (Kind) {
    case line::Kind::Stdio:
        return detail::OpenStdioLine(P);
    case line::Kind::Tcp:
        if (const auto Address = line::ParseTcp(Path))
            return detail::OpenTcpLine(P, *Address, Path);
        return IE_BADID;
    case line::Kind::Device:
        break;
    }
    return OpenLockedDevice(P, Path);
}

void StartCounters(detail::Port &P)
{
    serial_icounter_struct Now{};
    P.HasCounters = P.Tty && ::ioctl(P.Fd, TIOCGICOUNT, &Now) == 0;
    if (P.HasCounters)
        P.Counters = {Now.overrun, Now.buf_overrun, Now.brk};
}

} // namespace

int16_t OpenComm(const char *lpszDevControl, uint16_t cbInQueue, uint16_t cbOutQueue)
{
    if (lpszDevControl == nullptr)
        return IE_BADID;
    const detail::Device *Dev = detail::DeviceByName(lpszDevControl);
    if (Dev == nullptr)
        return IE_BADID;
    if (cbInQueue == 0 || cbOutQueue == 0)
        return IE_MEMORY;
    std::unique_ptr<detail::Port> &Slot = detail::PortSlot(*detail::SlotOf(Dev->Id));
    if (Slot)
        return IE_OPEN;

    auto P = std::make_unique<detail::Port>(); // closes the device on every failure below
    P->Dev = Dev;
    P->InQueue = cbInQueue;
    P->OutQueue = cbOutQueue;
    const std::string Path = detail::DevicePath(*Dev);
    if (const int16_t Error = OpenLine(*P, Path); Error != 0)
        return Error;
    P->Pty = P->Tty && IsPseudoTerminal(P->Fd);
    if (P->Tty) {
        if (const int16_t Error = PrepareTerminal(*P); Error != 0)
            return Error;
    } else {
        P->Dcb = PlainDeviceDcb();
    }
    P->Dcb.Id = static_cast<uint8_t>(Dev->Id);
    P->Input.Configure(P->Dcb);
    P->CharTime = detail::CharacterTime(P->Dcb);
    StartCounters(*P);
    Slot = std::move(P);
    return Dev->Id;
}

int16_t CloseComm(int16_t idComDev)
{
    const auto SlotIndex = detail::SlotOf(idComDev);
    if (!SlotIndex || !detail::PortSlot(*SlotIndex))
        return IE_NOPEN;
    std::unique_ptr<detail::Port> &Slot = detail::PortSlot(*SlotIndex);
    detail::DropNotifications(*Slot);
    // Output held by SETXOFF ends with the port, and what is queued gets a
    // bounded chance to leave before the line's own settings come back.
    if (Slot->OutputHeld)
        ::tcflow(Slot->Fd, TCOON);
    detail::DrainOutput(*Slot);
    Slot.reset();
    return 0;
}

} // namespace nuxkerm::comm
