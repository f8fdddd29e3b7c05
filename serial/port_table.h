// The port table: each port of TComPort with its device name and the DCB Id
// that selects it. The Ids are the driver's own device ids, so a DCB in which
// the driver stored the id of an open port maps back to the same port.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "serial/serivo.h"

namespace nuxkerm {

struct TPortEntry {
    TComPort Port;
    const char *Name;
    uint8_t Id;
};

// cpNone has no row: its name "ERR" names no device, and no Id selects it.
inline constexpr std::array<TPortEntry, 6> PortTable{{
    {TComPort::cpCom1, "COM1", 0x00},
    {TComPort::cpCom2, "COM2", 0x01},
    {TComPort::cpCom3, "COM3", 0x02},
    {TComPort::cpCom4, "COM4", 0x03},
    {TComPort::cpLpt1, "LPT1", 0x80},
    {TComPort::cpLpt2, "LPT2", 0x81},
}};

inline constexpr const char *NoPortName = "ERR";

// The port a DCB Id selects; none for an Id outside the table.
std::optional<TComPort> PortForId(uint8_t Id);

// The port of a device name, compared exactly (case and length included);
// none for any other name, "ERR" among them.
std::optional<TComPort> PortForName(std::string_view Name);

} // namespace nuxkerm
