/*
 * Judges an already open descriptor by its file type, device number and session, without reading
 * or writing a byte; a refusal is a static text the caller need not free.
 */
#include "comm/device_kind.h"

#include <sys/stat.h>
#include <termios.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace nuxkerm::comm::kind {

namespace {

// The printer drivers' character-device majors: the parallel port's lp and
// USB printers' usblp.
constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbPrinterMajor = 180;

bool IsPrinter(const struct stat &St)
{
    // Majors are numbered separately for block devices, so this holds only after S_ISCHR has
    // passed.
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

const char *StdioRefusal(int Fd)
{
    struct stat St {};
    if (::fstat(Fd, &St) != 0)
        return Fd == 0 ? "standard input is not open" : "standard output is not open";
    // Wider than Refusal: /dev/null, a character device but no terminal, passes here.
    if (S_ISCHR(St.st_mode) || S_ISFIFO(St.st_mode) || S_ISSOCK(St.st_mode))
        return nullptr;
    return Fd == 0 ? "standard input is no terminal, pipe or socket"
                   : "standard output is no terminal, pipe or socket";
}

bool IsOwnTerminal(int Fd)
{
    const pid_t Session = ::getsid(0);
    // tcgetsid gives -1 for a terminal that is not ours; Session > 0 keeps a failed getsid, also
    // -1, from matching it.
    return ::isatty(Fd) == 1 && Session > 0 && ::tcgetsid(Fd) == Session;
}

} // namespace nuxkerm::comm::kind
