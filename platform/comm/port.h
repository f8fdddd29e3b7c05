// One open device of the driver, and the small table of them indexed by
// device slot. Everything the driver knows about a port lives here.
#pragma once

#include <termios.h>

#include <QPointer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "comm/devices.h"
#include "comm/inputfilter.h"
#include "comm/settle.h"
#include "nuxkerm.h"

namespace nuxkerm::comm {
class CommNotifyEvent;
}

namespace nuxkerm::comm::detail {

// The kernel's error counters of a UART (a pseudo-terminal has none).
struct LineCounters {
    int Overrun = 0;    // characters lost in the UART
    int BufOverrun = 0; // characters lost for want of room in the input buffer
    int Break = 0;
};

struct Port {
    Port() = default;
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;
    // Restores the terminal's own settings and closes the device, which also
    // releases its flock, and removes its UUCP lock file.
    ~Port();

    const Device *Dev = nullptr;
    int Fd = -1;
    // Where output goes when that is not Fd: standard output, for a line on
    // standard input and output that are not one terminal; -1 otherwise.
    int WriteFd = -1;
    // A pipe, a socket or a TCP connection (comm/line_stdio.h,
    // comm/line_tcp.h): it reads 0 bytes only once the far end is gone.
    bool Stream = false;
    bool Socket = false;  // written with send(), which raises no SIGPIPE
    // The name of a connected TCP line, until its end has been reported.
    std::string TcpName;
    // The file status flags of descriptors shared with the program's
    // standard input and output, put back at close: -1 when not changed.
    int SavedFlags = -1;
    int SavedWriteFlags = -1;
    std::string LockFile; // the UUCP lock file taken, empty when none
    bool Readable = true; // false for a printer opened write-only
    bool Tty = false;
    bool Pty = false;     // a pseudo-terminal: 8 bits, no parity, no modem lines
    termios Saved{};      // the settings found at open, put back at close
    DCB Dcb{};            // the record last accepted (or read from the line at open)
    // One character's time at Dcb's settings, worked out as Dcb is taken:
    // the notification asks for it at every wake-up.
    Micros CharTime{0};
    uint16_t InQueue = 0;
    uint16_t OutQueue = 0;

    uint16_t Errors = 0;  // pending CE_ flags
    bool HungUp = false;
    bool OutputHeld = false; // output suspended by SETXOFF
    InputFilter Input;
    bool HasCounters = false;
    LineCounters Counters;

    // Notifications (see notify.cpp).
    QPointer<QObject> Window;
    std::unique_ptr<QSocketNotifier> Notifier;
    std::unique_ptr<QTimer> Hold; // runs while a notification is held back
    ReceiveSettle Settle;         // whether to hold it, and how long
    const CommNotifyEvent *Posted = nullptr; // the one event in flight, if any
    bool ReadSincePost = false;
    // What the notification read from the device for the window, raw, still
    // to be taken by ReadComm (Pos to Count), and whether that read left the
    // device empty, so that the window's read need not look again.
    std::array<uint8_t, 1024> Ahead{};
    uint16_t AheadCount = 0;
    uint16_t AheadPos = 0;
    bool AheadEmptied = false;
};

// The port of an open device id; nullptr for an id not open or naming no
// device.
Port *FindPort(int16_t Id);

// The table's entry for a slot (see SlotOf), empty when that device is
// closed. The table lives for the whole program, so that a notification
// destroyed during the program's exit still finds it; at exit the terminals
// of ports still open get their own settings back.
std::unique_ptr<Port> &PortSlot(size_t Slot);

// Folds new UART error counts into Errors.
void PollCounters(Port &P);

// The descriptor output goes to.
inline int OutputFd(const Port &P) { return P.WriteFd >= 0 ? P.WriteFd : P.Fd; }

// Gives the descriptors back as they were found and closes them: the
// terminal's settings, shared status flags. Fd and WriteFd end as -1.
void CloseLine(Port &P);

} // namespace nuxkerm::comm::detail
