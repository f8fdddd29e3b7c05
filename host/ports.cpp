#include "host/ports.h"

#include <strings.h>

#include <array>
#include <cstdlib>

namespace nuxkerm::host {

namespace {

constexpr std::array<PortInfo, 6> Ports{{
    {"COM1", 0x00, "NUXKERM_COM1", "/dev/ttyS0", false},
    {"COM2", 0x01, "NUXKERM_COM2", "/dev/ttyS1", false},
    {"COM3", 0x02, "NUXKERM_COM3", "/dev/ttyS2", false},
    {"COM4", 0x03, "NUXKERM_COM4", "/dev/ttyS3", false},
    {"LPT1", 0x80, "NUXKERM_LPT1", "/dev/lp0", true},
    {"LPT2", 0x81, "NUXKERM_LPT2", "/dev/lp1", true},
}};

} // namespace

const PortInfo &Info(Port P) { return Ports.at(static_cast<size_t>(P)); }

std::optional<Port> PortByName(std::string_view Name)
{
    for (size_t I = 0; I < Ports.size(); ++I)
        if (Name.size() == Ports[I].Name.size() &&
            ::strncasecmp(Name.data(), Ports[I].Name.data(), Name.size()) == 0)
            return static_cast<Port>(I);
    return std::nullopt;
}

std::optional<Port> PortById(uint8_t Id)
{
    for (size_t I = 0; I < Ports.size(); ++I)
        if (Ports[I].Id == Id)
            return static_cast<Port>(I);
    return std::nullopt;
}

std::string DevicePath(Port P)
{
    const PortInfo &I = Info(P);
    const char *Path = std::getenv(I.EnvVar);
    return Path != nullptr && *Path != '\0' ? std::string(Path) : std::string(I.DefaultPath);
}

} // namespace nuxkerm::host
