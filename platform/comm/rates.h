// The BaudRate field of the DCB and the termios speeds it stands for. The
// field is 16 bits wide: a plain speed in bits per second, a CBR_ code of the
// Windows driver, or one of our own NUXKERM_CBR_ codes for the speeds above
// 57600.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

namespace nuxkerm::comm::detail {

// The termios speed for a BaudRate field; nothing for 0, unknown codes,
// plain numbers that are no termios speed and the Windows speeds that Linux
// lines cannot run (14400, 56000, 128000, 256000).
std::optional<speed_t> SpeedFromField(uint16_t BaudRate);

// The BaudRate field that names a termios speed: the plain number up to
// 57600, our own code above it, 0 for a speed the field cannot name (B0,
// B500000 and the like).
uint16_t FieldFromSpeed(speed_t Speed);

// Bits per second of a termios speed, 0 for B0 or one not known here.
uint32_t BitsPerSecond(speed_t Speed);

} // namespace nuxkerm::comm::detail
