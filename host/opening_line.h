// What send and server say first on standard error: the port, its device
// and the line's settings, so that a run on the wrong device or speed shows
// at once rather than as a silent wait; the server adds that it waits and
// how it is stopped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/options.h"

namespace nuxkerm::host {

// "send on COM1 (/dev/ttyUSB0): 9600 bps, 8 data bits, parity none, 1 stop
// bit, flow none", and for the server a second line. Device as it is
// shown (escaped for a terminal).
std::vector<std::string> OpeningLines(Command C, std::string_view PortName, const std::string &Device,
                                      const LineOptions &Line);

// Whether the lines are to be said: not with no face (--quiet, --face none,
// or NUXKERM_FACE=none when the option is not given), and never when
// standard error is the line itself (the far end of a shell session), where
// they would reach the peer.
bool SayOpening(const Options &O, const std::string &Device);

} // namespace nuxkerm::host
