/*
 * Judges an already open descriptor by fstat and isatty alone, so the test neither reads from the
 * device nor writes to it.
 */
#include "comm/device_kind.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace nuxkerm::comm::kind {

namespace {

// The printer drivers' character-device majors: the parallel port's lp and
// USB printers' usblp.
constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbPrinterMajor = 180;

// st_rdev names a driver only for a device node, and block devices number their majors separately,
// so Refusal checks S_ISCHR first.
bool IsPrinter(const struct stat &St)
{
    const unsigned Major = major(St.st_rdev);
    return Major == kParallelPrinterMajor || Major == kUsbPrinterMajor;
}

} // namespace

const char *Refusal(int Fd, bool Parallel)
{
    struct stat St {};
    if (::fstat(Fd, &St) != 0 || !S_ISCHR(St.st_mode))
        return Parallel ? "not a printer or serial device" : "not a serial device";
    if (::isatty(Fd) == 1 || (Parallel && IsPrinter(St)))
        return nullptr;
    return Parallel ? "not a printer or serial device" : "not a serial device";
}

} // namespace nuxkerm::comm::kind
