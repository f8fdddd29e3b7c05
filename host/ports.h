// The ports a host names, with the device id the DCB carries for each and
// the device that stands behind it: the driver's devices, read from the
// table the driver itself opens them from (comm/device_table.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuxkerm::host {

enum class Port { Com1, Com2, Com3, Com4, Lpt1, Lpt2 };

struct PortInfo {
    std::string_view Name;   // "COM1"
    uint8_t Id;              // COMn: n-1, LPTn: 0x80+n-1
    const char *EnvVar;      // NUXKERM_COM1
    const char *DefaultPath; // /dev/ttyS0
    bool Parallel;
};

const PortInfo &Info(Port P);

// The port of a name in any case ("com2" is COM2).
std::optional<Port> PortByName(std::string_view Name);

// The port a DCB's Id selects; nothing for an Id that selects none.
std::optional<Port> PortById(uint8_t Id);

// The device behind a port as the library will look it up when it opens the
// port: the port's variable when set and not empty, else the default.
std::string DevicePath(Port P);

} // namespace nuxkerm::host
