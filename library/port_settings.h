// PortSettings: the one library-wide DCB, the settings that the next
// transfer applies to its port. 25 zero bytes at load; nothing validates it.
#pragma once

#include "nuxkerm.h"

namespace nuxkerm::library {

// The record itself, for the transfer entry points, the settings dialog and
// tests. Only the host's thread touches it.
DCB &PortSettings();

} // namespace nuxkerm::library
