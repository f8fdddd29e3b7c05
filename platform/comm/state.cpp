// The line settings of an open device: SetCommState applies a DCB for real,
// all or nothing; GetCommState hands back the driver's copy.
#include "comm/comm.h"

#include <sys/ioctl.h>

#include <cerrno>

#include "comm/errors.h"
#include "comm/lineset.h"
#include "comm/port.h"
#include "comm/settle.h"

namespace nuxkerm::comm {

namespace {

// Which setting a line failed to take, when it kept an old value instead.
int16_t RefusedSetting(const termios &Wanted, const termios &Got)
{
    if (cfgetospeed(&Wanted) != cfgetospeed(&Got) || cfgetispeed(&Wanted) != cfgetispeed(&Got))
        return IE_BAUDRATE;
    if ((Wanted.c_cflag & CSIZE) != (Got.c_cflag & CSIZE))
        return IE_BYTESIZE;
    return IE_DEFAULT;
}

// Hands the line to the terminal with T and reads back what it took; on
// any failure the old settings are put back and the driver's code returned.
// glibc's tcsetattr fails with EINVAL when the terminal changed a bit it was
// given, although the rest was applied; a pseudo-terminal always does, so
// the read-back, not that result, decides.
int16_t ApplyTermios(int Fd, const termios &Old, const termios &T, tcflag_t Ignored)
{
    if (::tcsetattr(Fd, TCSANOW, &T) != 0 && errno != EINVAL) {
        const int16_t Error = detail::DriverError(errno);
        ::tcsetattr(Fd, TCSANOW, &Old);
        return Error;
    }
    termios Got{};
    if (::tcgetattr(Fd, &Got) != 0) {
        const int16_t Error = detail::DriverError(errno);
        ::tcsetattr(Fd, TCSANOW, &Old);
        return Error;
    }
    if (!detail::SameLineFormat(T, Got, Ignored)) {
        ::tcsetattr(Fd, TCSANOW, &Old);
        return RefusedSetting(T, Got);
    }
    return 0;
}

// DTR and RTS high unless the DCB holds them low. A device without modem
// lines (a pseudo-terminal) refuses the ioctl, which is no error here.
void SetModemLines(int Fd, uint16_t Flags)
{
    int Dtr = TIOCM_DTR;
    int Rts = TIOCM_RTS;
    ::ioctl(Fd, (Flags & DCB_FDTRDISABLE) != 0 ? TIOCMBIC : TIOCMBIS, &Dtr);
    ::ioctl(Fd, (Flags & DCB_FRTSDISABLE) != 0 ? TIOCMBIC : TIOCMBIS, &Rts);
}

} // namespace

// An Id that names no device is IE_BADID, a device that is not open
// IE_NOPEN. A device that is no terminal (a printer) has no line to set: its
// record is kept as given.
int16_t SetCommState(const DCB *lpDCB)
{
    if (lpDCB == nullptr)
        return IE_DEFAULT;
    const auto Id = static_cast<int16_t>(lpDCB->Id);
    if (!detail::SlotOf(Id))
        return IE_BADID;
    detail::Port *P = detail::FindPort(Id);
    if (P == nullptr)
        return IE_NOPEN;

    const DCB New = *lpDCB;
    if (P->Tty) {
        termios Old{};
        if (::tcgetattr(P->Fd, &Old) != 0)
            return detail::DriverError(errno);
        termios T = Old;
        if (const int16_t Error = detail::ApplyDcb(T, New); Error != 0)
            return Error;
        if (const int16_t Error = ApplyTermios(P->Fd, Old, T, P->Pty ? detail::PseudoTerminalFixed : 0);
            Error != 0)
            return Error;
        SetModemLines(P->Fd, New.Flags);
    }
    P->Dcb = New;
    P->Input.Configure(New);
    P->CharTime = detail::CharacterTime(New);
    return 0;
}

int16_t GetCommState(int16_t idComDev, DCB *lpDCB)
{
    const detail::Port *P = detail::FindPort(idComDev);
    if (P == nullptr)
        return IE_NOPEN;
    if (lpDCB == nullptr)
        return IE_DEFAULT;
    *lpDCB = P->Dcb;
    return 0;
}

uint32_t CharacterMicros(const DCB &Dcb) { return static_cast<uint32_t>(detail::CharacterTime(Dcb).count()); }

} // namespace nuxkerm::comm
