// Which descriptors lead to an open port's line.
#include "comm/comm.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "comm/port.h"

namespace nuxkerm::comm {

namespace {

// What a descriptor leads to: for a terminal the device the kernel has
// behind it (/dev/tty stands for the controlling terminal's own device),
// for anything else the file system object.
struct Identity {
    bool Terminal = false;
    dev_t Dev = 0;
    ino_t Ino = 0;

    bool operator==(const Identity &) const = default;
};

std::optional<Identity> IdentityOf(int Fd)
{
    if (Fd < 0)
        return std::nullopt;
    unsigned int Device = 0;
    if (::isatty(Fd) == 1 && ::ioctl(Fd, TIOCGDEV, &Device) == 0)
        return Identity{true, static_cast<dev_t>(Device), 0};
    struct stat St {};
    if (::fstat(Fd, &St) != 0)
        return std::nullopt;
    if (S_ISCHR(St.st_mode))
        return Identity{false, St.st_rdev, 0};
    return Identity{false, St.st_dev, St.st_ino};
}

} // namespace

bool IsOpenLine(int Fd)
{
    const auto Wanted = IdentityOf(Fd);
    if (!Wanted)
        return false;
    for (size_t Slot = 0; Slot < detail::DeviceCount; ++Slot) {
        const std::unique_ptr<detail::Port> &P = detail::PortSlot(Slot);
        if (P && (IdentityOf(P->Fd) == Wanted || (P->WriteFd >= 0 && IdentityOf(P->WriteFd) == Wanted)))
            return true;
    }
    return false;
}

} // namespace nuxkerm::comm
