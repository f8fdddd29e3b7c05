/*
 * Turns a TCP connection into a port's line and reports how it failed or ended. OpenTcpLine
 * resolves the name, tries the addresses in order through ConnectOne and keeps the first that
 * connects. If none does, it reports why and hands the port a socket whose other end is already
 * closed. TcpName is set only for a connection that was made, and ReportConnectionEnd speaks only
 * while it is set.
 */
#include "comm/line_tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "app/report.h"
#include "comm/errors.h"
#include "comm/port.h"

namespace nuxkerm::comm::detail {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Frees the lookup's result on each way out, the return from inside the branch included; List
// stays null when there is nothing to free.
struct AddressList {
    addrinfo *List = nullptr;
    ~AddressList()
    {
        if (List != nullptr)
            ::freeaddrinfo(List);
    }
};

// One attempt at one address within the time left; the connected socket,
// or -1 with errno set.
int ConnectOne(const addrinfo &A, SteadyClock::time_point Until)
{
    const int Fd = ::socket(A.ai_family, A.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, A.ai_protocol);
    if (Fd < 0)
        return -1;
    int Error = 0;
    if (::connect(Fd, A.ai_addr, A.ai_addrlen) != 0) {
        Error = errno;
        // A connect interrupted by a signal carries on in the kernel just as one in progress does,
        // so both wait for the socket instead of calling connect again.
        while (Error == EINPROGRESS || Error == EINTR) {
            const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Until - SteadyClock::now());
            pollfd Wait{Fd, POLLOUT, 0};
            const int Ready = Left.count() > 0 ? ::poll(&Wait, 1, static_cast<int>(Left.count())) : 0;
            if (Ready < 0 && errno == EINTR)
                continue;
            if (Ready <= 0) {
                Error = ETIMEDOUT;
                break;
            }
            // Writable means only that the attempt is over; SO_ERROR tells how. 0 leaves the loop
            // as connected, ECONNREFUSED as failed.
            socklen_t Size = sizeof(Error);
            if (::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Size) != 0)
                Error = errno;
        }
    }
    if (Error != 0) {
        ::close(Fd);
        // Set after the close, which may change errno; the caller reads it as the reason.
        errno = Error;
        return -1;
    }
    const int On = 1;
    ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &On, sizeof(On));
    return Fd;
}

// A descriptor that reads as a connection the far end has closed: one end
// of a socket pair whose other end is gone.
int HungUpLine()
{
    int Pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, Pair) != 0)
        return -1;
    ::close(Pair[1]);
    return Pair[0];
}

// strerror's texts start with a capital: "Connection refused".
std::string Lowered(std::string Why)
{
    if (!Why.empty() && Why[0] >= 'A' && Why[0] <= 'Z')
        Why[0] = static_cast<char>(Why[0] - 'A' + 'a');
    return Why;
}

} // namespace

int16_t OpenTcpLine(Port &P, const line::TcpAddress &Address, const std::string &Name)
{
    P.Stream = true;
    P.Socket = true;
    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_ADDRCONFIG;
    AddressList Found;
    std::string Why;
    if (const int Error = ::getaddrinfo(Address.Host.c_str(), Address.Port.c_str(), &Hints, &Found.List);
        Error != 0) {
        Why = Error == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(Error);
    } else {
        // One deadline for all addresses together: if the first takes 9 of the 10 seconds, the
        // second has 1 left.
        const auto Until = SteadyClock::now() + std::chrono::milliseconds(TcpConnectMs);
        int LastError = ECONNREFUSED;
        for (const addrinfo *A = Found.List; A != nullptr && P.Fd < 0; A = A->ai_next) {
            P.Fd = ConnectOne(*A, Until);
            if (P.Fd < 0)
                LastError = errno;
        }
        if (P.Fd >= 0) {
            P.TcpName = Name;
            return 0;
        }
        Why = LastError == ETIMEDOUT ? "no connection within " + std::to_string(TcpConnectMs / 1000) + " s"
                                     : std::strerror(LastError);
    }
    app::ReportError(Name + ": " + Lowered(Why));
    // TcpName is not set on this path, so the hang-up found later is not reported a second time.
    P.Fd = HungUpLine();
    return P.Fd < 0 ? DriverError(errno) : 0;
}

void ReportConnectionEnd(Port &P)
{
    if (P.TcpName.empty())
        return;
    int Error = 0;
    socklen_t Size = sizeof(Error);
    if (::getsockopt(P.Fd, SOL_SOCKET, SO_ERROR, &Error, &Size) != 0)
        Error = 0;
    app::ReportError(P.TcpName + ": "
                     + (Error != 0 ? Lowered(std::strerror(Error)) : std::string("the far end closed the connection")));
    P.TcpName.clear();
}

} // namespace nuxkerm::comm::detail
