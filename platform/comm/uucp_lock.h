// UUCP lock files: /var/lock/LCK..NAME, holding the owner's process id as
// ten ASCII digits and a newline, the form C-Kermit, minicom and the
// UUCP programs write and honour. A line is locked this way as well as by
// flock on the device, so that programs that know only one of the two keep
// out of each other's way. A lock of a process that is gone is stale and
// removed, and so is anything at the name that is not a regular file
// holding a process id. Where the lock folder cannot be written (not root,
// nor in the group that owns it), searched, or is not there, no lock file
// is made and flock alone holds the line. The lock of this process's
// parent counts as this process's own.
// Shared by the driver and the host program's look ahead.
#pragma once

#include <string>
#include <sys/types.h>

namespace nuxkerm::comm::uucp {

// The lock folder: NUXKERM_LOCK_DIR when set and not empty, else /var/lock.
std::string LockDirectory();

// The lock file of the device at Path: LCK.. and the name of the device the
// path leads to (/dev/serial/by-id/... and /dev/ttyUSB0 share one lock).
std::string LockFileFor(const std::string &Path);

// The live process other than this one and its parent that holds File:
// its id, -1 when the file holds no id yet (being written), 0 when nobody
// else holds it (no file, a stale one, which is removed, or no lock folder
// to look in).
pid_t Holder(const std::string &File);

// Takes the lock of the device at Path. Returns 0 and sets Taken to the
// lock file made, or to empty where no lock file can be made; otherwise
// the holder as Holder gives it, and nothing is made.
pid_t Take(const std::string &Path, std::string &Taken);

// Removes File if it still holds this process's id.
void Release(const std::string &File);

} // namespace nuxkerm::comm::uucp
