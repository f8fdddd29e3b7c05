// The communications driver: the Windows 3.1 serial functions, with their
// results and error codes, over POSIX termios. This is the only part of the
// system that touches a terminal device.
#pragma once

#include <cstdint>

#include "nuxkerm.h"

class QObject;

namespace nuxkerm::comm {

// Error codes of OpenComm and SetCommState, as the Windows 3.1 driver has them.
inline constexpr int16_t IE_BADID = -1;     // no such device / unknown name
inline constexpr int16_t IE_OPEN = -2;      // already open (here or by another program)
inline constexpr int16_t IE_NOPEN = -3;     // device not open
inline constexpr int16_t IE_MEMORY = -4;    // queue sizes cannot be had
inline constexpr int16_t IE_DEFAULT = -5;   // settings the line cannot take
inline constexpr int16_t IE_HARDWARE = -10; // device present but not usable
inline constexpr int16_t IE_BYTESIZE = -11; // data bits outside 5..8
inline constexpr int16_t IE_BAUDRATE = -12; // speed the line cannot run

// Error flags of GetCommError.
inline constexpr uint16_t CE_RXOVER = 0x0001;
inline constexpr uint16_t CE_OVERRUN = 0x0002;
inline constexpr uint16_t CE_RXPARITY = 0x0004;
inline constexpr uint16_t CE_FRAME = 0x0008;
inline constexpr uint16_t CE_BREAK = 0x0010;
inline constexpr uint16_t CE_TXFULL = 0x0100;
inline constexpr uint16_t CE_IOE = 0x0400; // I/O error: the line went away
inline constexpr uint16_t CE_MODE = 0x8000;

// Escape functions.
inline constexpr int16_t SETXOFF = 1;
inline constexpr int16_t SETXON = 2;
inline constexpr int16_t SETRTS = 3;
inline constexpr int16_t CLRRTS = 4;
inline constexpr int16_t SETDTR = 5;
inline constexpr int16_t CLRDTR = 6;
inline constexpr int16_t RESETDEV = 7;
inline constexpr int16_t GETMAXLPT = 8;
inline constexpr int16_t GETMAXCOM = 9;

// Notification flags (low word of lParam of WM_COMMNOTIFY).
inline constexpr uint16_t CN_RECEIVE = 0x0001;
inline constexpr uint16_t CN_TRANSMIT = 0x0002;
inline constexpr uint16_t CN_EVENT = 0x0004;

inline constexpr uint16_t WM_COMMNOTIFY = 0x0044;

#pragma pack(push, 1)
struct COMSTAT {
    uint8_t Status;   // hold flags: bit 0 CTS hold, bit 1 DSR hold, bit 3 XOFF hold
    uint16_t cbInQue; // bytes waiting in the input queue
    uint16_t cbOutQue; // bytes waiting in the output queue
};
#pragma pack(pop)
static_assert(sizeof(COMSTAT) == 5);

// The window a notification goes to: any QObject. The driver posts a
// CommNotifyEvent to it through the Qt event loop.
using HWND = QObject *;

int16_t OpenComm(const char *lpszDevControl, uint16_t cbInQueue, uint16_t cbOutQueue);
int16_t CloseComm(int16_t idComDev);
int16_t SetCommState(const DCB *lpDCB);
int16_t GetCommState(int16_t idComDev, DCB *lpDCB);
int16_t ReadComm(int16_t idComDev, void *lpvBuf, int16_t cbRead);
int16_t WriteComm(int16_t idComDev, const void *lpvBuf, int16_t cbWrite);
int16_t GetCommError(int16_t idComDev, COMSTAT *lpStat);
int32_t EscapeCommFunction(int16_t idComDev, int16_t nFunction);
bool EnableCommNotification(int16_t idComDev, HWND hwnd, int16_t cbWriteNotify, int16_t cbOutQueue);

// Not a function of the Windows driver: the window's word that cbMore more
// bytes complete what it has begun reading (a packet under way, or the
// shortest one it could take), 0 when it cannot say. A short message whose
// length is known is then gathered before it is told, instead of being told
// byte by byte as a trickle's first bytes are (notify.cpp, settle.h); the
// count is a hint and never a minimum.
bool ExpectComm(int16_t idComDev, uint16_t cbMore);

// Not a function of the Windows driver: how long one character takes on a
// line with these settings (start bit, data bits, parity bit, stop bits), in
// microseconds; 0 when the record names no speed the driver knows.
uint32_t CharacterMicros(const DCB &Dcb);

// Not a function of the Windows driver: whether the descriptor Fd leads to
// the line of an open port: the same terminal (also when one of them was
// opened as /dev/tty), pipe or socket. Standard input, output or error may
// be the line itself when the program runs at the far end of a shell
// session or was handed the line as "-".
bool IsOpenLine(int Fd);

} // namespace nuxkerm::comm
