/*
 * Makes one write to a port's output and tells from errno whether a failed read or write was a
 * hang-up.
 */
#include "comm/line_write.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "comm/port.h"

namespace nuxkerm::comm::detail {

namespace {

// A write to a pipe with SIGPIPE blocked in this thread; a SIGPIPE it
// raised is taken off again, unless one was pending before.
ssize_t WriteWithoutSigpipe(int Fd, const void *Bytes, size_t Count)
{
    sigset_t Pipe;
    sigset_t Old;
    sigemptyset(&Pipe);
    sigaddset(&Pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &Pipe, &Old);
    sigset_t Pending;
    sigemptyset(&Pending);
    ::sigpending(&Pending);
    // A SIGPIPE pending before the write is not ours, and a second one would merge with it, so it
    // must be left in place.
    const bool WasPending = sigismember(&Pending, SIGPIPE) == 1;
    const ssize_t Put = ::write(Fd, Bytes, Count);
    const int Error = errno;
    if (Put < 0 && Error == EPIPE && !WasPending) {
        const timespec Now{0, 0};
        // The zero timeout makes this a check, not a wait.
        while (::sigtimedwait(&Pipe, nullptr, &Now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    errno = Error;
    return Put;
}

} // namespace

ssize_t WriteLine(const Port &P, const void *Bytes, size_t Count)
{
    const int Fd = OutputFd(P);
    // Tested before Stream, since a terminal on input with a socket on output has Socket set but
    // Stream clear.
    if (P.Socket)
        return ::send(Fd, Bytes, Count, MSG_NOSIGNAL);
    if (P.Stream)
        return WriteWithoutSigpipe(Fd, Bytes, Count);
    return ::write(Fd, Bytes, Count);
}

bool FarEndGone(const Port &P, int Errno)
{
    if (Errno == EIO)
        return true;
    return P.Stream && (Errno == EPIPE || Errno == ECONNRESET || Errno == ENOTCONN || Errno == ECONNREFUSED);
}

} // namespace nuxkerm::comm::detail
