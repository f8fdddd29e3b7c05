// The device-control block the library is handed for a run.
#pragma once

#include "host/options.h"
#include "nuxkerm.h"

namespace nuxkerm::host {

// The record for the line settings: Id, BaudRate, ByteSize, Parity and
// StopBits from the options, binary mode, the flow control asked for, and
// zero wherever the options say nothing.
DCB BuildDcb(const LineOptions &Line);

} // namespace nuxkerm::host
