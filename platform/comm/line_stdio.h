// The line "-": the program's standard input and output. A terminal there
// is opened anew, as a device of its own, and gets its line settings; a
// pipe pair or a socket is used as it is, without blocking, and its status
// flags are put back at close. No lock is taken: whoever handed the
// descriptors over holds the line.
#pragma once

#include <cstdint>

namespace nuxkerm::comm::detail {

struct Port;

// Sets P's descriptors (Fd, and WriteFd when output goes elsewhere), Tty,
// Stream and Socket. Returns 0 or the driver's error code.
int16_t OpenStdioLine(Port &P);

} // namespace nuxkerm::comm::detail
