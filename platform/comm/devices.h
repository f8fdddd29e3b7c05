// The driver's devices: their names, ids, the slot each has in the driver's
// table, and the device path behind each name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuxkerm::comm::detail {

// COM1..COM4, LPT1, LPT2.
inline constexpr size_t DeviceCount = 6;

struct Device {
    const char *Name;    // "COM1"
    int16_t Id;          // COMn: n-1, LPTn: 0x80+n-1
    const char *EnvVar;  // NUXKERM_COM1
    const char *Default; // /dev/ttyS0
    bool Parallel;
};

// The device of a name, in any case ("com1" is COM1); nothing for any other
// name, "ERR" among them.
const Device *DeviceByName(std::string_view Name);

// The slot in the driver's table of a device id; nothing for ids that name
// no device.
std::optional<size_t> SlotOf(int16_t Id);

// The path behind a device, looked up now: the environment variable when it
// is set and not empty, else the default.
std::string DevicePath(const Device &D);

} // namespace nuxkerm::comm::detail
