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
    Held,             // the exclusive lock or the UUCP lock file is taken, or EBUSY
    NotADevice,       // no terminal (COM), nor terminal or printer (LPT)
    Other,            // any other errno
};

struct DeviceCheck {
    DeviceProblem Problem = DeviceProblem::None;
    int Errno = 0;
    std::string Detail; // why NotADevice; the lock file and its holder when Held by one
};

// A serial port's "-" (standard input and output) is looked at without
// opening anything; its "tcp:HOST:PORT" is checked for its form only.
// Otherwise: opens the device as the library will (read and write, no controlling
// terminal, not waiting for carrier; a printer port may be write-only),
// checks that it is a device of the port's kind, tries the library's
// exclusive lock without waiting, looks for a UUCP lock file of a live
// process, and closes it again. Nothing is written to the device.
DeviceCheck CheckDevice(const std::string &Path, bool Parallel);

// The problem an errno of open(2) stands for.
DeviceProblem ClassifyOpenError(int Errno);

// "no such device", "permission denied (are you in the dialout group?)", ...
std::string Describe(const DeviceCheck &Check, bool Parallel);

} // namespace nuxkerm::host
