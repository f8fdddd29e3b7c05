// A line handed over to the program already set up: standard input and
// output as the line ("-") when that is a terminal, and the program's own
// controlling terminal (a shell's far end). Its speed is the one the line
// runs at, which the peer at the other end runs at too: a run that does
// not name a speed keeps it, where the default speed would cut the link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nuxkerm::host {

// The speed of the terminal behind the serial port path Path when it is a
// line handed over; nothing for any other line, and for a speed the
// program does not offer.
std::optional<uint32_t> HandedOverSpeed(const std::string &Path);

} // namespace nuxkerm::host
