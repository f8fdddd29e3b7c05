// A null-modem whose ends C-Kermit can open. C-Kermit locks its line with a
// file named after the device's last part (LCK..1 for /dev/pts/1) in the
// machine's lock directory, and will not open a line whose lock a live
// process holds. Programs that see pseudo-terminals of their own under the
// same numbers (other sessions' tests on this machine, or a peer of theirs
// that outlived its line) share that directory, so a fresh pseudo-terminal
// can come with a lock that is not ours.
#pragma once

#include "nullmodem.h"

#include <sys/types.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace nuxkerm::bench {

// A run that could not start because a line it was given is locked by a
// program not its own; the same run on another line may go through.
struct LineTaken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The live process holding C-Kermit's lock on Device, if any.
std::optional<pid_t> LockHolder(const std::string &Device);

// A null-modem neither of whose ends is locked; pairs that are, are kept
// open while the next is made, so that it gets other numbers. Throws
// LineTaken when every pair tried is locked.
std::unique_ptr<nuxkerm::testing::NullModem> OpenFreeLine(const nuxkerm::testing::LineOptions &Options = {});

// Throws LineTaken when Device is locked by a process other than Own (the
// run's own C-Kermit on it, which locks it too).
void CheckNotTaken(const std::string &Device, pid_t Own, const std::string &What);

} // namespace nuxkerm::bench
