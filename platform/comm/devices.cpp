/*
 * Ties the shared table to the driver: a table index doubles as the port's slot, so LPT1 (0x80)
 * gets slot 4.
 */
#include "comm/devices.h"

namespace nuxkerm::comm::detail {

const Device *DeviceByName(std::string_view Name)
{
    const auto I = table::IndexOfName(Name);
    return I ? &table::Devices[*I] : nullptr;
}

std::optional<size_t> SlotOf(int16_t Id) { return table::IndexOfId(Id); }

std::string DevicePath(const Device &D) { return table::PathOf(D); }

} // namespace nuxkerm::comm::detail
