#include "pty_end.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace nuxkerm::testing {

namespace {

[[noreturn]] void ThrowErrno(const std::string &What)
{
    throw std::system_error(errno, std::generic_category(), What);
}

bool MakeRaw(int Fd)
{
    termios T{};
    if (::tcgetattr(Fd, &T) != 0)
        return false;
    ::cfmakeraw(&T);
    return ::tcsetattr(Fd, TCSANOW, &T) == 0;
}

UniqueFd OpenSlave(const std::string &Path)
{
    return UniqueFd(::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

} // namespace

PtyEnd PtyEnd::Open()
{
    PtyEnd End;
    // Close-on-exec: a peer program started by a test must not hold our
    // master, or closing it would not hang the line up.
    End.master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!End.master_.valid())
        ThrowErrno("posix_openpt");
    if (::grantpt(End.Master()) != 0 || ::unlockpt(End.Master()) != 0)
        ThrowErrno("grantpt/unlockpt");
    int Flags = ::fcntl(End.Master(), F_GETFL);
    if (Flags < 0 || ::fcntl(End.Master(), F_SETFL, Flags | O_NONBLOCK) != 0)
        ThrowErrno("fcntl O_NONBLOCK");

    std::array<char, 128> Name{};
    if (::ptsname_r(End.Master(), Name.data(), Name.size()) != 0)
        ThrowErrno("ptsname_r");
    End.path_ = Name.data();

    End.ownSlave_ = OpenSlave(End.path_);
    if (!End.ownSlave_.valid())
        ThrowErrno("open " + End.path_);
    // The terminal's settings live on the slave side (the master's own
    // discipline is raw already).
    if (!MakeRaw(End.OwnSlave()))
        ThrowErrno("raw mode on " + End.path_);
    return End;
}

bool PtyEnd::ReopenSlave()
{
    UniqueFd Fresh = OpenSlave(path_);
    if (!Fresh.valid())
        return false;
    MakeRaw(Fresh.get());
    ownSlave_ = std::move(Fresh);
    return true;
}

void PtyEnd::Close()
{
    ownSlave_.reset();
    master_.reset();
}

} // namespace nuxkerm::testing
