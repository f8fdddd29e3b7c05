// The three commands, each as a host calls the library for it.
#pragma once

#include <ostream>

#include "host/options.h"

namespace nuxkerm::host {

enum ExitStatus : int {
    ExitDone = 0,
    ExitFailed = 1, // a file missing, a transfer stopped, the device or the library not usable
    ExitUsage = 2,  // a usage error, or no display for the settings dialog
};

// Runs the command the options name. Results go to Out, messages to Err.
int RunCommand(const Options &O, std::ostream &Out, std::ostream &Err);

} // namespace nuxkerm::host
