// Bounds on the driver's waits for the line to take output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuxkerm::comm::detail {

struct Port;

// How long Bytes take on the line at Bps (ten bits a character), plus the
// slack: the longest a write or the close of a port waits for the output to
// go. A line of unknown speed counts as 9600 bits per second.
uint32_t OutputDeadlineMs(size_t Bytes, uint32_t Bps);

// The slack, 2000 ms. Tests of held output shorten it so as not to wait.
uint32_t OutputSlackMs();
void SetOutputSlackMs(uint32_t Ms);

// Bits per second of an open port, 0 when not known.
uint32_t PortBps(const Port &P);

// Waits, bounded, until the port's output queue has gone on the line, so
// that a close does not cut off the last bytes.
void DrainOutput(const Port &P);

} // namespace nuxkerm::comm::detail
