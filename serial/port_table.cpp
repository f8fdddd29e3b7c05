/*
 * Scans PortTable row by row to translate between ports, names and DCB Ids; a miss yields "ERR" or
 * nullopt, never an error.
 */
#include "serial/port_table.h"

namespace nuxkerm {

const char *PortName(TComPort P)
{
    for (const auto &Entry : PortTable)
        if (Entry.Port == P)
            return Entry.Name;
    return NoPortName;
}

std::optional<TComPort> PortForId(uint8_t Id)
{
    // 0x80 finds cpLpt1, while 0x04 matches no row.
    for (const auto &Entry : PortTable)
        if (Entry.Id == Id)
            return Entry.Port;
    return std::nullopt;
}

std::optional<TComPort> PortForName(std::string_view Name)
{
    for (const auto &Entry : PortTable)
        if (Name == Entry.Name)
            return Entry.Port;
    return std::nullopt;
}

} // namespace nuxkerm
