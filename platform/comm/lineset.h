// The line settings of a DCB, one small function each, on a plain termios
// struct: they touch no device, so that a table of cases can test them. Each
// returns 0 or the driver's error code and leaves the struct alone when it
// refuses.
#pragma once

#include <termios.h>

#include <cstdint>

#include "nuxkerm.h"

namespace nuxkerm::comm::detail {

// Raw mode: no line editing, echo, signals, character translation, output
// processing or software flow control; the receiver on, modem status lines
// ignored (a three-wire null-modem has none). Speed, data bits, parity, stop
// bits and RTS/CTS stay as they are: they are the DCB's to set.
void SetRawMode(termios &T);

int16_t SetSpeed(termios &T, uint16_t BaudRate);
int16_t SetDataBits(termios &T, uint8_t ByteSize);
int16_t SetParity(termios &T, uint8_t Parity);
// Takes the data bits already set: one and a half stop bits exist only with
// five data bits, as on a UART.
int16_t SetStopBits(termios &T, uint8_t StopBits);
// RTS/CTS and XON/XOFF from the DCB_F* flags, with the XON and XOFF
// characters (0 stands for the usual 0x11 and 0x13).
int16_t SetFlowControl(termios &T, uint16_t Flags, char XonChar, char XoffChar);
// Parity checking of received bytes: bytes with parity or framing errors,
// and breaks, come marked in the input (0xFF 0x00 byte), a real 0xFF as
// 0xFF 0xFF; the driver takes the marks out again.
int16_t SetParityCheck(termios &T, uint16_t Flags);

// All of the above, in order, on a copy: T changes only when every setting
// was taken.
int16_t ApplyDcb(termios &T, const DCB &Dcb);

// The DCB that describes a line's current settings (Id left 0).
DCB DcbFromTermios(const termios &T);

// Whether the line settings that matter to the peer (speed, character
// format, RTS/CTS) of two termios structs agree, leaving out the cflag bits
// in Ignored: a device that cannot take a setting quietly keeps another
// value, so the driver reads them back.
bool SameLineFormat(const termios &A, const termios &B, tcflag_t Ignored = 0);

// What a pseudo-terminal does not keep: it always has 8 data bits and no
// parity bit (there is no wire to put one on).
inline constexpr tcflag_t PseudoTerminalFixed = CSIZE | PARENB;

} // namespace nuxkerm::comm::detail
