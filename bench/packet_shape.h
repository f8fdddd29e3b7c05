// The shape of a transfer's data packets (largest data field, block check
// length) as C-Kermit's packet log ("log packets FILE") recorded it, so that
// each row's stop-and-wait limit is that of the packets its programs really
// agreed on, not of the settings asked for.
#pragma once

#include "line_limit.h"

#include <optional>
#include <string_view>

namespace nuxkerm::bench {

// Lines look like "r-02-00-^A<packet>": direction, sequence, retry count,
// then the packet with SOH shown as "^A" (the lines of packets C-Kermit sent
// end in its CR). The block check is the one both Send-Inits name (the
// first 'S' and the first 'Y' after it), else type 1; the largest data
// field is taken over the 'D' packets. Nothing when the log holds no
// Send-Init exchange or no data packet. Lines too short for what their
// header says are skipped.
std::optional<PacketShape> PacketShapeFromLog(std::string_view Log);

} // namespace nuxkerm::bench
