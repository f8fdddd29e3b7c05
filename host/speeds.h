// The line speeds the program offers and how each is written into the DCB's
// 16-bit BaudRate field, by the table the driver reads the field with
// (comm/rate_table.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace nuxkerm::host {

// Every speed a Linux serial line runs that the field can name, ascending.
std::span<const uint32_t> SupportedSpeeds();

// "50 75 110 ... 921600"
std::string SupportedSpeedsText();

// The BaudRate field for a supported speed: the plain number up to 57600,
// the library's NUXKERM_CBR_ code above it; nothing for any other speed.
std::optional<uint16_t> BaudField(uint32_t BitsPerSecond);

// The speed a BaudRate field stands for, whether a plain number or a rate
// code; nothing for 0, unknown codes and speeds no Linux line runs.
std::optional<uint32_t> SpeedOfField(uint16_t Field);

} // namespace nuxkerm::host
