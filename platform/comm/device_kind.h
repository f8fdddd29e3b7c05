// Which devices a port may be: a COM port is a terminal device, an LPT port
// a terminal or a printer device. Anything else (a regular file, a FIFO,
// /dev/null) is refused before a byte is written to it or read from it.
// Shared by the driver and the host program's look ahead.
#pragma once

namespace nuxkerm::comm::kind {

// Why the open descriptor Fd cannot be the port, or nullptr when it can.
const char *Refusal(int Fd, bool Parallel);

} // namespace nuxkerm::comm::kind
