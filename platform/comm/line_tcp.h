// The line "tcp:HOST:PORT": a raw TCP connection, byte for byte both ways
// (ser2net's raw mode, a console server's port). The connection is made at
// open, waiting for it a bounded time; Nagle's delay is off, since Kermit
// waits for each short reply. It has no line settings: speed and character
// format are the far end's.
#pragma once

#include <cstdint>
#include <string>

#include "comm/line_name.h"

namespace nuxkerm::comm::detail {

struct Port;

// How long the open waits for the connection to be made.
inline constexpr int TcpConnectMs = 10000;

// Connects P.Fd to Address and sets Stream and Socket. A connection that
// cannot be made (an unknown host, refused, no answer in time) is reported
// with Name, and the port opens all the same as a line that has hung up,
// so that a transfer on it ends at once the way it ends when a line drops
// later. Returns 0 or the driver's error code (no descriptors to be had).
int16_t OpenTcpLine(Port &P, const line::TcpAddress &Address, const std::string &Name);

// The line has hung up: for a TCP connection, says once how it ended (the
// socket's error, or the far end's close).
void ReportConnectionEnd(Port &P);

} // namespace nuxkerm::comm::detail
