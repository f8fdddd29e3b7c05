#include "comm/devices.h"

#include <array>
#include <cstdlib>
#include <strings.h>

namespace nuxkerm::comm::detail {

namespace {

constexpr std::array<Device, DeviceCount> Devices{{
    {"COM1", 0x00, "NUXKERM_COM1", "/dev/ttyS0", false},
    {"COM2", 0x01, "NUXKERM_COM2", "/dev/ttyS1", false},
    {"COM3", 0x02, "NUXKERM_COM3", "/dev/ttyS2", false},
    {"COM4", 0x03, "NUXKERM_COM4", "/dev/ttyS3", false},
    {"LPT1", 0x80, "NUXKERM_LPT1", "/dev/lp0", true},
    {"LPT2", 0x81, "NUXKERM_LPT2", "/dev/lp1", true},
}};

} // namespace

const Device *DeviceByName(std::string_view Name)
{
    for (const Device &D : Devices)
        if (Name.size() == 4 && ::strncasecmp(Name.data(), D.Name, 4) == 0)
            return &D;
    return nullptr;
}

std::optional<size_t> SlotOf(int16_t Id)
{
    for (size_t I = 0; I < Devices.size(); ++I)
        if (Devices[I].Id == Id)
            return I;
    return std::nullopt;
}

std::string DevicePath(const Device &D)
{
    const char *Path = std::getenv(D.EnvVar);
    return Path != nullptr && *Path != '\0' ? std::string(Path) : std::string(D.Default);
}

} // namespace nuxkerm::comm::detail
