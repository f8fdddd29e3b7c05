#include "library/port_settings.h"

#include <cstring>

namespace nuxkerm::library {

namespace {
// Static storage, zero-initialised before any code runs: no constructor.
constinit DCB Settings{};
} // namespace

DCB &PortSettings()
{
    return Settings;
}

} // namespace nuxkerm::library

void KERMSETCOMM(const DCB *Settings)
{
    // A host that passes no record has nothing to copy; the settings stay.
    if (Settings == nullptr)
        return;
    // One copy of the whole record, taken now: later changes to the host's
    // record do not reach the library.
    std::memcpy(&nuxkerm::library::PortSettings(), Settings, sizeof(DCB));
}
