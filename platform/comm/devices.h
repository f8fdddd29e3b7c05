// The driver's devices: their names, ids, the slot each has in the driver's
// table, and the device path behind each name. The devices themselves are
// those of comm/device_table.h, which the host program reads too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comm/device_table.h"

namespace nuxkerm::comm::detail {

// COM1..COM4, LPT1, LPT2.
inline constexpr size_t DeviceCount = table::Devices.size();

using Device = table::DeviceEntry;

// The device of a name, in any case ("com1" is COM1); nothing for any other
// name, "ERR" among them.
const Device *DeviceByName(std::string_view Name);

// The slot in the driver's table of a device id; nothing for ids that name
// no device.
std::optional<size_t> SlotOf(int16_t Id);

// The path behind a device, looked up now: the one the host set for it,
// else the environment variable when it is set and not empty, else the
// default.
std::string DevicePath(const Device &D);

// Sets the path behind D for this process; nothing goes back to the
// environment's or the default.
void SetDevicePath(const Device &D, std::optional<std::string> Path);

} // namespace nuxkerm::comm::detail
