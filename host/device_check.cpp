#include "host/device_check.h"

#include "comm/device_kind.h"
#include "comm/line_name.h"
#include "comm/uucp_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nuxkerm::host {

namespace {

int OpenLikeTheLibrary(const std::string &Path, bool Parallel)
{
    constexpr int Mode = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int Fd = ::open(Path.c_str(), O_RDWR | Mode);
    // A parallel port gets a second, write-only try when the first was refused for its access
    // mode; after errors such as ENOENT the first errno stands.
    if (Fd < 0 && Parallel && (errno == EACCES || errno == EPERM || errno == EROFS || errno == EINVAL))
        Fd = ::open(Path.c_str(), O_WRONLY | Mode);
    return Fd;
}

DeviceCheck CheckLockFile(const std::string &Path)
{
    const std::string File = comm::uucp::LockFileFor(Path);
    const pid_t Holder = comm::uucp::Holder(File);
    if (Holder == 0)
        return {};
    return {DeviceProblem::Held, 0,
            Holder > 0 ? "process " + std::to_string(Holder) + ", " + File : "lock file being written, " + File};
}

// Standard input and output as the line: no device to open, no lock.
DeviceCheck CheckStdio()
{
    for (const int Fd : {STDIN_FILENO, STDOUT_FILENO})
        if (const char *Why = comm::kind::StdioRefusal(Fd); Why != nullptr)
            return {DeviceProblem::NotADevice, 0, Why};
    return {};
}

} // namespace

DeviceProblem ClassifyOpenError(int Errno)
{
    switch (Errno) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return DeviceProblem::NoSuchDevice;
    case EACCES:
    case EPERM:
        return DeviceProblem::PermissionDenied;
    case EBUSY:
        return DeviceProblem::Held;
    default:
        return DeviceProblem::Other;
    }
}

DeviceCheck CheckDevice(const std::string &Path, bool Parallel)
{
    if (!Parallel) {
        switch (comm::line::KindOf(Path)) {
        case comm::line::Kind::Stdio:
            return CheckStdio();
        case comm::line::Kind::Tcp:
            // Connecting now would take the one connection a console
            // server's port or a listening Kermit gives: the library
            // connects, and reports a connection that cannot be made.
            if (comm::line::ParseTcp(Path))
                return {};
            return {DeviceProblem::NotADevice, 0, "a network line is named tcp:HOST:PORT (IPv6: tcp:[ADDRESS]:PORT)"};
        case comm::line::Kind::Device:
            break;
        }
    }
    const int Fd = OpenLikeTheLibrary(Path, Parallel);
    if (Fd < 0) {
        const int Error = errno;
        return {ClassifyOpenError(Error), Error, {}};
    }
    DeviceCheck Result;
    // The library uses a device that takes no lock at all unlocked.
    if (const char *Why = comm::kind::Refusal(Fd, Parallel); Why != nullptr)
        Result = {DeviceProblem::NotADevice, 0, Why};
    else if (comm::kind::IsOwnTerminal(Fd))
        Result = {}; // the session's own terminal takes no lock
    else if (::flock(Fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EINVAL)
        Result = {errno == EWOULDBLOCK ? DeviceProblem::Held : DeviceProblem::Other, errno, {}};
    else
        Result = CheckLockFile(Path);
    ::close(Fd); // releases the lock with it
    return Result;
}

std::string Describe(const DeviceCheck &Check, bool Parallel)
{
    switch (Check.Problem) {
    case DeviceProblem::None:
        return "usable";
    case DeviceProblem::NoSuchDevice:
        return "no such device";
    case DeviceProblem::PermissionDenied:
        // Debian gives serial lines to the group dialout, printer ports to lp.
        return Parallel ? "permission denied (are you in the lp group?)"
                        : "permission denied (are you in the dialout group?)";
    case DeviceProblem::Held:
        return Check.Detail.empty() ? "held by another program" : "held by another program (" + Check.Detail + ")";
    case DeviceProblem::NotADevice:
        return Check.Detail;
    case DeviceProblem::Other:
        break;
    }
    // Only Other gets here, and CheckDevice sets Errno wherever it reports Other.
    return std::strerror(Check.Errno);
}

} // namespace nuxkerm::host
