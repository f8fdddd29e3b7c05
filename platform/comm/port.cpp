#include "comm/port.h"

#include <linux/serial.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <vector>

#include "comm/comm.h"
#include "comm/uucp_lock.h"

namespace nuxkerm::comm::detail {

namespace {

using PortTable = std::array<std::unique_ptr<Port>, DeviceCount>;

// Runs after main has returned, when Qt is gone: the notifiers are left
// alone (deleting one now would reach into a dead event dispatcher), the
// devices are given back as they were found.
struct RestoreAtExit {
    PortTable &Ports;
    ~RestoreAtExit()
    {
        for (std::unique_ptr<Port> &P : Ports) {
            if (!P || P->Fd < 0)
                continue;
            // Kept where the leak checker sees them: left, not lost.
            static auto *const Left = new std::vector<QObject *>;
            Left->push_back(P->Notifier.release());
            Left->push_back(P->Hold.release());
            CloseLine(*P);
            uucp::Release(P->LockFile);
            P->LockFile.clear();
        }
    }
};

PortTable &Table()
{
    static auto *Ports = new PortTable();
    static RestoreAtExit Guard{*Ports};
    return *Ports;
}

} // namespace

Port::~Port()
{
    Hold.reset();
    Notifier.reset();
    uucp::Release(LockFile);
    CloseLine(*this);
}

void CloseLine(Port &P)
{
    if (P.Fd >= 0) {
        if (P.Tty)
            ::tcsetattr(P.Fd, TCSANOW, &P.Saved);
        if (P.SavedFlags >= 0)
            ::fcntl(P.Fd, F_SETFL, P.SavedFlags);
        ::close(P.Fd);
    }
    if (P.WriteFd >= 0) {
        if (P.SavedWriteFlags >= 0)
            ::fcntl(P.WriteFd, F_SETFL, P.SavedWriteFlags);
        ::close(P.WriteFd);
    }
    P.Fd = -1;
    P.WriteFd = -1;
    P.Tty = false;
}

Port *FindPort(int16_t Id)
{
    const auto Slot = SlotOf(Id);
    return Slot ? Table()[*Slot].get() : nullptr;
}

std::unique_ptr<Port> &PortSlot(size_t Slot) { return Table().at(Slot); }

void PollCounters(Port &P)
{
    if (!P.HasCounters)
        return;
    serial_icounter_struct Now{};
    if (::ioctl(P.Fd, TIOCGICOUNT, &Now) != 0) {
        P.HasCounters = false;
        return;
    }
    if (Now.overrun != P.Counters.Overrun)
        P.Errors |= CE_OVERRUN;
    if (Now.buf_overrun != P.Counters.BufOverrun)
        P.Errors |= CE_RXOVER;
    if (Now.brk != P.Counters.Break)
        P.Errors |= CE_BREAK;
    P.Counters = {Now.overrun, Now.buf_overrun, Now.brk};
}

} // namespace nuxkerm::comm::detail
