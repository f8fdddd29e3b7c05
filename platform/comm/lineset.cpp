/*
 * Translates between the driver's DCB and a termios, in memory only: no call here touches a
 * device. ApplyDcb runs the setters in turn on a copy, and each returns 0 or an IE_ code;
 * DcbFromTermios goes the other way. The order matters in one place: SetStopBits reads the
 * character size that SetDataBits has stored. SetRawMode clears the terminal processing that would
 * alter bytes, and SameLineFormat compares two settings.
 */
#include "comm/lineset.h"

#include "comm/comm.h"
#include "comm/rates.h"

namespace nuxkerm::comm::detail {

namespace {

constexpr char DefaultXon = 0x11;
constexpr char DefaultXoff = 0x13;

constexpr tcflag_t FormatBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;

} // namespace

void SetRawMode(termios &T)
{
    T.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL
                   | IUCLC | IXON | IXOFF | IXANY | IMAXBEL);
    T.c_oflag &= ~OPOST;
    T.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP);
    // CLOCAL makes the line ignore carrier detect, so a cable without that signal still works;
    // CREAD turns the receiver on.
    T.c_cflag |= CREAD | CLOCAL;
    // One byte satisfies a read, no inter-byte timer: with O_NONBLOCK an
    // empty queue then gives EAGAIN, and a read of 0 means the line hung up.
    T.c_cc[VMIN] = 1;
    T.c_cc[VTIME] = 0;
}

int16_t SetSpeed(termios &T, uint16_t BaudRate)
{
    const auto Speed = SpeedFromField(BaudRate);
    if (!Speed)
        return IE_BAUDRATE;
    cfsetispeed(&T, *Speed);
    cfsetospeed(&T, *Speed);
    return 0;
}

int16_t SetDataBits(termios &T, uint8_t ByteSize)
{
    tcflag_t Size = 0;
    switch (ByteSize) {
    case 5: Size = CS5; break;
    case 6: Size = CS6; break;
    case 7: Size = CS7; break;
    case 8: Size = CS8; break;
    default: return IE_BYTESIZE;
    }
    // CSIZE is a field of several bits: without clearing it first, CS7 ORed onto CS8 would remain
    // CS8.
    T.c_cflag = (T.c_cflag & ~CSIZE) | Size;
    return 0;
}

int16_t SetParity(termios &T, uint8_t Parity)
{
    tcflag_t Bits = 0;
    switch (Parity) {
    case NOPARITY: Bits = 0; break;
    case ODDPARITY: Bits = PARENB | PARODD; break;
    case EVENPARITY: Bits = PARENB; break;
    // With CMSPAR the parity bit is fixed: PARODD makes it 1 (mark), no
    // PARODD makes it 0 (space).
    case MARKPARITY: Bits = PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: Bits = PARENB | CMSPAR; break;
    default: return IE_DEFAULT;
    }
    T.c_cflag = (T.c_cflag & ~(PARENB | PARODD | CMSPAR)) | Bits;
    return 0;
}

int16_t SetStopBits(termios &T, uint8_t StopBits)
{
    switch (StopBits) {
    case ONESTOPBIT:
        T.c_cflag &= ~CSTOPB;
        return 0;
    case ONE5STOPBITS:
        // A UART sends 1.5 stop bits for CSTOPB when the character has five
        // data bits, and two otherwise: 1.5 with more bits cannot be had.
        if ((T.c_cflag & CSIZE) != CS5)
            return IE_DEFAULT;
        T.c_cflag |= CSTOPB;
        return 0;
    case TWOSTOPBITS:
        T.c_cflag |= CSTOPB;
        return 0;
    default:
        return IE_DEFAULT;
    }
}

int16_t SetFlowControl(termios &T, uint16_t Flags, char XonChar, char XoffChar)
{
    const bool Software = (Flags & (DCB_FOUTX | DCB_FINX)) != 0;
    // A character of 0 counts as not given, so a zeroed DCB gets 0x11 and 0x13.
    const char Xon = XonChar != 0 ? XonChar : DefaultXon;
    const char Xoff = XoffChar != 0 ? XoffChar : DefaultXoff;
    // One character cannot both stop and restart the flow.
    if (Software && Xon == Xoff)
        return IE_DEFAULT;

    // CRTSCTS governs both directions at once, so either flag alone turns on both, and
    // DcbFromTermios then reports both.
    if ((Flags & (DCB_FOUTXCTSFLOW | DCB_FRTSFLOW)) != 0)
        T.c_cflag |= CRTSCTS;
    else
        T.c_cflag &= ~CRTSCTS;

    T.c_iflag &= ~(IXON | IXOFF | IXANY);
    if ((Flags & DCB_FOUTX) != 0)
        T.c_iflag |= IXON;
    if ((Flags & DCB_FINX) != 0)
        T.c_iflag |= IXOFF;
    T.c_cc[VSTART] = static_cast<cc_t>(Xon);
    T.c_cc[VSTOP] = static_cast<cc_t>(Xoff);
    return 0;
}

int16_t SetParityCheck(termios &T, uint16_t Flags)
{
    // INPCK and PARMRK without IGNPAR deliver a faulty byte as 0xFF 0x00 and the byte. With ISTRIP
    // off a real 0xFF arrives doubled, so InputFilter can tell it from a mark.
    T.c_iflag &= ~(INPCK | PARMRK | IGNPAR | ISTRIP);
    if ((Flags & DCB_FPARITY) != 0)
        T.c_iflag |= INPCK | PARMRK;
    return 0;
}

int16_t ApplyDcb(termios &T, const DCB &Dcb)
{
    // The setters work on a copy, so a DCB refused at a late field leaves T wholly unchanged; the
    // first error is the one returned.
    termios New = T;
    int16_t Result = SetSpeed(New, Dcb.BaudRate);
    if (Result == 0)
        Result = SetDataBits(New, Dcb.ByteSize);
    if (Result == 0)
        Result = SetParity(New, Dcb.Parity);
    if (Result == 0)
        Result = SetStopBits(New, Dcb.StopBits);
    if (Result == 0)
        Result = SetFlowControl(New, Dcb.Flags, Dcb.XonChar, Dcb.XoffChar);
    if (Result == 0)
        Result = SetParityCheck(New, Dcb.Flags);
    if (Result == 0)
        T = New;
    return Result;
}

DCB DcbFromTermios(const termios &T)
{
    DCB D{};
    D.BaudRate = FieldFromSpeed(cfgetospeed(&T));
    switch (T.c_cflag & CSIZE) {
    case CS5: D.ByteSize = 5; break;
    case CS6: D.ByteSize = 6; break;
    case CS7: D.ByteSize = 7; break;
    default: D.ByteSize = 8; break;
    }
    if ((T.c_cflag & PARENB) == 0)
        D.Parity = NOPARITY;
    else if ((T.c_cflag & CMSPAR) != 0)
        D.Parity = (T.c_cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
    else
        D.Parity = (T.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
    // CSTOPB does not tell 1.5 stop bits from 2, so the character size decides: TWOSTOPBITS set
    // with five data bits reads back as ONE5STOPBITS.
    if ((T.c_cflag & CSTOPB) == 0)
        D.StopBits = ONESTOPBIT;
    else
        D.StopBits = D.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;

    // Options that termios has no place for, such as PeChar and DCB_FNULL, stay zero in the
    // result.
    uint16_t Flags = DCB_FBINARY;
    if ((T.c_cflag & CRTSCTS) != 0)
        Flags |= DCB_FOUTXCTSFLOW | DCB_FRTSFLOW;
    if ((T.c_iflag & IXON) != 0)
        Flags |= DCB_FOUTX;
    if ((T.c_iflag & IXOFF) != 0)
        Flags |= DCB_FINX;
    if ((T.c_iflag & INPCK) != 0)
        Flags |= DCB_FPARITY;
    D.Flags = Flags;
    D.XonChar = static_cast<char>(T.c_cc[VSTART]);
    D.XoffChar = static_cast<char>(T.c_cc[VSTOP]);
    return D;
}

// Ignored takes c_cflag bits out of the comparison: with CMSPAR ignored, mark and odd parity count
// as equal. Differences in c_iflag, XON/XOFF flow among them, are not seen.
bool SameLineFormat(const termios &A, const termios &B, tcflag_t Ignored)
{
    const tcflag_t Bits = FormatBits & ~Ignored;
    return cfgetispeed(&A) == cfgetispeed(&B) && cfgetospeed(&A) == cfgetospeed(&B)
           && (A.c_cflag & Bits) == (B.c_cflag & Bits);
}

} // namespace nuxkerm::comm::detail
