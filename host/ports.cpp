/*
 * Offers the driver's device table to the host, addressed by Port. Ports is copied from Devices at
 * compile time, and a Port value serves as the index into both, so the lookups just cast the index
 * they find.
 */
#include "host/ports.h"

#include <array>

#include "comm/device_table.h"

namespace nuxkerm::host {

namespace {

using comm::table::Devices;

// The driver's own table, in the form this program hands out.
constexpr std::array<PortInfo, Devices.size()> Ports = [] {
    std::array<PortInfo, Devices.size()> A{};
    for (size_t I = 0; I < A.size(); ++I) {
        const comm::table::DeviceEntry &D = Devices[I];
        A[I] = {D.Name, static_cast<uint8_t>(D.Id), D.EnvVar, D.Default, D.Parallel};
    }
    return A;
}();

// Port's values stand in the table's order.
static_assert(Ports.size() == static_cast<size_t>(Port::Lpt2) + 1);
// The build stops if one of these names moves away from its Port value.
static_assert(Ports[static_cast<size_t>(Port::Com1)].Name == "COM1");
static_assert(Ports[static_cast<size_t>(Port::Com4)].Name == "COM4");
static_assert(Ports[static_cast<size_t>(Port::Lpt1)].Name == "LPT1");
static_assert(Ports[static_cast<size_t>(Port::Lpt2)].Name == "LPT2");

} // namespace

// at() throws for a value cast from outside Port.
const PortInfo &Info(Port P) { return Ports.at(static_cast<size_t>(P)); }

std::optional<Port> PortByName(std::string_view Name)
{
    const auto I = comm::table::IndexOfName(Name);
    return I ? std::optional<Port>(static_cast<Port>(*I)) : std::nullopt;
}

std::optional<Port> PortById(uint8_t Id)
{
    // An Id is not an index: 0x80 is found at index 4, which is Lpt1.
    const auto I = comm::table::IndexOfId(Id);
    return I ? std::optional<Port>(static_cast<Port>(*I)) : std::nullopt;
}

std::string DevicePath(Port P) { return comm::table::PathOf(Devices.at(static_cast<size_t>(P))); }

} // namespace nuxkerm::host
