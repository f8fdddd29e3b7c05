// The fields of the Send-Init data and the capability bits of its CAPAS byte.
#pragma once

#include <cstdint>

namespace nuxkerm::init {

// Field indexes of the Send-Init data.
enum : uint8_t { MAXL, TIME, NPAD, PADC, EOL, QCTL, QBIN, CHKT, REPT, CAPAS, WINDO, MAXLX1, MAXLX2 };

// CAPAS bits, as unchar of the byte.
inline constexpr uint8_t kCapasLong = 2;       // long packets
inline constexpr uint8_t kCapasAttributes = 8; // file attribute packets

} // namespace nuxkerm::init
