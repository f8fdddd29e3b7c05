#include "comm/devices.h"

#include <array>
#include <utility>

namespace nuxkerm::comm::detail {

const Device *DeviceByName(std::string_view Name)
{
    const auto I = table::IndexOfName(Name);
    return I ? &table::Devices[*I] : nullptr;
}

std::optional<size_t> SlotOf(int16_t Id) { return table::IndexOfId(Id); }

namespace {

// Paths the host set, by the device's place in the table. Read and written
// on the one thread the exports run on.
std::array<std::optional<std::string>, DeviceCount> &HostPaths()
{
    static std::array<std::optional<std::string>, DeviceCount> Paths;
    return Paths;
}

std::size_t PlaceOf(const Device &D) { return static_cast<std::size_t>(&D - table::Devices.data()); }

} // namespace

std::string DevicePath(const Device &D)
{
    const std::optional<std::string> &Set = HostPaths()[PlaceOf(D)];
    return Set ? *Set : table::PathOf(D);
}

void SetDevicePath(const Device &D, std::optional<std::string> Path) { HostPaths()[PlaceOf(D)] = std::move(Path); }

} // namespace nuxkerm::comm::detail
