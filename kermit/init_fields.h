// The fields of the Send-Init data and the capability bits of its CAPAS byte.
#pragma once

#include <cstdint>

namespace nuxkerm::init {

// Field indexes of the Send-Init data.
// Behind MAXLX2 (with one CAPAS byte, as this side sends it) come the
// checkpoint fields, WHATAMI, and the system type with its length first.
enum : uint8_t {
    MAXL, TIME, NPAD, PADC, EOL, QCTL, QBIN, CHKT, REPT, CAPAS, WINDO, MAXLX1, MAXLX2,
    CHKPNT, CHKINT1, CHKINT2, CHKINT3, WHATAMI, SYSIDLEN, SYSID
};

// CAPAS bits, as unchar of the byte.
inline constexpr uint8_t kCapasLong = 2;       // long packets
inline constexpr uint8_t kCapasWindows = 4;    // sliding windows
inline constexpr uint8_t kCapasAttributes = 8; // file attribute packets

// WHATAMI bits, as unchar of the byte: the field means something, the side
// is a server, it transfers files in binary, it sends names as they are.
inline constexpr uint8_t kWhatAmISaid = 32;
inline constexpr uint8_t kWhatAmIServer = 1;
inline constexpr uint8_t kWhatAmIBinary = 2;
inline constexpr uint8_t kWhatAmILiteralNames = 4;

} // namespace nuxkerm::init
