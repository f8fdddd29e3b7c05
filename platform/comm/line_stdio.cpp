#include "comm/line_stdio.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "comm/comm.h"
#include "comm/device_kind.h"
#include "comm/errors.h"
#include "comm/port.h"

namespace nuxkerm::comm::detail {

namespace {

bool SameObject(int A, int B)
{
    struct stat Sa {};
    struct stat Sb {};
    return ::fstat(A, &Sa) == 0 && ::fstat(B, &Sb) == 0 && Sa.st_dev == Sb.st_dev && Sa.st_ino == Sb.st_ino
           && Sa.st_rdev == Sb.st_rdev;
}

bool IsSocket(int Fd)
{
    struct stat St {};
    return ::fstat(Fd, &St) == 0 && S_ISSOCK(St.st_mode);
}

// A terminal is opened anew through /proc, so that not blocking is a flag of
// our own open and never of the shell's.
int ReopenTerminal(int Fd, int Access)
{
    const std::string Path = "/proc/self/fd/" + std::to_string(Fd);
    return ::open(Path.c_str(), Access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// A copy of a pipe's or socket's descriptor, set not to block; Saved gets
// the status flags to put back.
int ShareStream(int Fd, int &Saved)
{
    const int Copy = ::fcntl(Fd, F_DUPFD_CLOEXEC, 3);
    if (Copy < 0)
        return -1;
    Saved = ::fcntl(Copy, F_GETFL);
    if (Saved < 0 || ((Saved & O_NONBLOCK) == 0 && ::fcntl(Copy, F_SETFL, Saved | O_NONBLOCK) != 0)) {
        ::close(Copy);
        Saved = -1;
        return -1;
    }
    if ((Saved & O_NONBLOCK) != 0)
        Saved = -1; // nothing changed, nothing to put back
    return Copy;
}

int16_t Failed()
{
    const int Error = errno;
    return DriverError(Error);
}

} // namespace

int16_t OpenStdioLine(Port &P)
{
    if (kind::StdioRefusal(STDIN_FILENO) != nullptr || kind::StdioRefusal(STDOUT_FILENO) != nullptr)
        return IE_BADID;
    const bool InTty = ::isatty(STDIN_FILENO) == 1;
    P.Stream = !InTty;
    if (InTty && SameObject(STDIN_FILENO, STDOUT_FILENO)) {
        P.Fd = ReopenTerminal(STDIN_FILENO, O_RDWR);
        if (P.Fd < 0)
            return Failed();
        P.Tty = true;
        return 0;
    }
    P.Fd = InTty ? ReopenTerminal(STDIN_FILENO, O_RDONLY) : ShareStream(STDIN_FILENO, P.SavedFlags);
    if (P.Fd < 0)
        return Failed();
    P.Tty = InTty;
    // One socket both ways (socat's socket pair) is one descriptor here too.
    if (SameObject(STDIN_FILENO, STDOUT_FILENO)) {
        P.Socket = IsSocket(P.Fd);
        return 0;
    }
    P.WriteFd = ::isatty(STDOUT_FILENO) == 1 ? ReopenTerminal(STDOUT_FILENO, O_WRONLY)
                                             : ShareStream(STDOUT_FILENO, P.SavedWriteFlags);
    if (P.WriteFd < 0)
        return Failed();
    P.Socket = IsSocket(P.WriteFd);
    return 0;
}

} // namespace nuxkerm::comm::detail
