// One end of the null-modem: a pseudo-terminal whose slave is the device a
// program opens and whose master the line simulator drives.
#pragma once

#include "unique_fd.h"

#include <string>

namespace nuxkerm::testing {

class PtyEnd {
public:
    // A new pseudo-terminal in raw mode. Throws std::system_error.
    static PtyEnd Open();

    int Master() const { return master_.get(); }
    // The simulator's own descriptor on the slave, never read: it keeps the
    // terminal open between the programs that use this end.
    int OwnSlave() const { return ownSlave_.get(); }
    const std::string &Path() const { return path_; }
    bool IsOpen() const { return master_.valid(); }

    // Opens the slave again, after a hang-up of the slave side took the
    // old descriptor (and the terminal's settings) away, and makes it raw
    // again. False when the device is gone.
    bool ReopenSlave();
    // Closes the master and the own slave: programs on this end see a
    // hang-up.
    void Close();

private:
    UniqueFd master_;
    UniqueFd ownSlave_;
    std::string path_;
};

} // namespace nuxkerm::testing
