// One write to a port's line. A pipe or socket whose reader has gone
// fails with EPIPE, as a line that hangs up, and never raises SIGPIPE,
// which would end the host program.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace nuxkerm::comm::detail {

struct Port;

// As write(2) on the port's output descriptor.
ssize_t WriteLine(const Port &P, const void *Bytes, size_t Count);

// Whether errno after a failed read or write of the line means that the
// far end has gone.
bool FarEndGone(const Port &P, int Errno);

} // namespace nuxkerm::comm::detail
