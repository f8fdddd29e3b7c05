// Whether the device behind a port can be opened now. The library does not
// notice a port that fails to open (a send would repeat its first packet
// until the user aborts), so the program looks first and says why.
#pragma once

#include <string>

namespace nuxkerm::host {

enum class DeviceProblem {
    None,
    NoSuchDevice,     // ENOENT, ENODEV, ENXIO
    PermissionDenied, // EACCES, EPERM
    Held,             // the exclusive lock is taken, or EBUSY
    Other,            // any other errno
};

struct DeviceCheck {
    DeviceProblem Problem = DeviceProblem::None;
    int Errno = 0;
};

// Opens the device as the library will (read and write, no controlling
// terminal, not waiting for carrier; a printer port may be write-only),
// tries the library's exclusive lock without waiting, and closes it again.
DeviceCheck CheckDevice(const std::string &Path, bool Parallel);

// The problem an errno of open(2) stands for.
DeviceProblem ClassifyOpenError(int Errno);

// "no such device", "permission denied (are you in the dialout group?)", ...
std::string Describe(const DeviceCheck &Check, bool Parallel);

} // namespace nuxkerm::host
