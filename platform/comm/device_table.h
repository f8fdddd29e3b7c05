// The driver's devices as one table, in the order of the driver's own table:
// the names, the device ids the Windows driver gives them, and the device
// path behind each name. Header-only and free of the driver, because the
// host program, which loads the library at run time and does not link it,
// must name the same devices and look up the same paths as the driver.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace nuxkerm::comm::table {

struct DeviceEntry {
    const char *Name;    // "COM1"
    int16_t Id;          // COMn: n-1, LPTn: 0x80+n-1
    const char *EnvVar;  // NUXKERM_COM1
    const char *Default; // /dev/ttyS0
    bool Parallel;
};

inline constexpr std::array<DeviceEntry, 6> Devices{{
    {"COM1", 0x00, "NUXKERM_COM1", "/dev/ttyS0", false},
    {"COM2", 0x01, "NUXKERM_COM2", "/dev/ttyS1", false},
    {"COM3", 0x02, "NUXKERM_COM3", "/dev/ttyS2", false},
    {"COM4", 0x03, "NUXKERM_COM4", "/dev/ttyS3", false},
    {"LPT1", 0x80, "NUXKERM_LPT1", "/dev/lp0", true},
    {"LPT2", 0x81, "NUXKERM_LPT2", "/dev/lp1", true},
}};

// The place in Devices of a name in any case ("com1" is COM1); nothing for
// any other name.
constexpr std::optional<std::size_t> IndexOfName(std::string_view Name)
{
    constexpr auto Upper = [](char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; };
    for (std::size_t I = 0; I < Devices.size(); ++I) {
        const std::string_view Own = Devices[I].Name;
        bool Same = Name.size() == Own.size();
        for (std::size_t J = 0; Same && J < Own.size(); ++J)
            Same = Upper(Name[J]) == Own[J];
        if (Same)
            return I;
    }
    return std::nullopt;
}

// The place in Devices of a device id; nothing for ids that name no device.
constexpr std::optional<std::size_t> IndexOfId(int Id)
{
    for (std::size_t I = 0; I < Devices.size(); ++I)
        if (Devices[I].Id == Id)
            return I;
    return std::nullopt;
}

// The path behind a device, looked up now: the environment variable when it
// is set and not empty, else the default.
inline std::string PathOf(const DeviceEntry &D)
{
    const char *Path = std::getenv(D.EnvVar);
    return Path != nullptr && *Path != '\0' ? std::string(Path) : std::string(D.Default);
}

} // namespace nuxkerm::comm::table
