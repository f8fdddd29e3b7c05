// The settings of a DCB written back as the options that select them.
#pragma once

#include <string>
#include <vector>

#include "nuxkerm.h"

namespace nuxkerm::host {

struct SettingsText {
    // "--port COM1 --baud 9600 --parity none --data-bits 8 --stop-bits 1",
    // leaving out what no option can select.
    std::string Line;
    // One sentence for each field left out, e.g. "the settings name no port (Id 0xfe)".
    std::vector<std::string> Unnamed;
};

SettingsText FormatSettings(const DCB &D);

} // namespace nuxkerm::host
