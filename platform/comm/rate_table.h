// The line speeds and the BaudRate field's rate codes as one table. The
// field is 16 bits wide: a plain speed in bits per second, a CBR_ code of
// the Windows driver, or one of our own NUXKERM_CBR_ codes for the speeds
// above 57600. Header-only and free of termios, because the host program,
// which loads the library at run time and does not link it, must write and
// read the field as the driver does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "nuxkerm.h"

namespace nuxkerm::comm::table {

// Every speed a Linux serial line takes through termios without BOTHER,
// ascending.
inline constexpr std::array<uint32_t, 22> LineSpeeds{
    50,   75,   110,   134,   150,   200,    300,    600,    1200,   1800,   2400,
    4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 500000, 576000, 921600,
};

// 57600 goes as the plain number: it fits the field, and it is how the
// driver reports that speed back, so a record read back from the library
// names it the same way as one a host wrote.
inline constexpr uint32_t HighestPlainSpeed = 57600;

struct RateCode {
    uint16_t Code;
    uint32_t Bps; // 0: a Windows speed that Linux lines cannot run
};

inline constexpr std::array<RateCode, 18> RateCodes{{
    {CBR_110, 110},
    {CBR_300, 300},
    {CBR_600, 600},
    {CBR_1200, 1200},
    {CBR_2400, 2400},
    {CBR_4800, 4800},
    {CBR_9600, 9600},
    {CBR_14400, 0},
    {CBR_19200, 19200},
    {CBR_38400, 38400},
    {CBR_56000, 0},
    {CBR_128000, 0},
    {CBR_256000, 0},
    {NUXKERM_CBR_57600, 57600},
    {NUXKERM_CBR_115200, 115200},
    {NUXKERM_CBR_230400, 230400},
    {NUXKERM_CBR_460800, 460800},
    {NUXKERM_CBR_921600, 921600},
}};

// The codes live at 0xFF00 and up, above every plain speed the field can
// hold that is also a line speed.
inline constexpr uint16_t FirstCode = 0xFF00;

// The speed a field names: the plain number as it is (whether a line runs
// it is the caller's question), the speed of a code; nothing for 0, unknown
// codes and the Windows speeds Linux lines cannot run.
constexpr std::optional<uint32_t> SpeedOfField(uint16_t Field)
{
    if (Field == 0)
        return std::nullopt;
    if (Field < FirstCode)
        return Field;
    for (const RateCode &R : RateCodes)
        if (R.Code == Field)
            return R.Bps == 0 ? std::nullopt : std::optional<uint32_t>(R.Bps);
    return std::nullopt;
}

// The field that names a line speed: the plain number up to HighestPlainSpeed,
// our own code above it; 0 for a speed the field cannot name (0, 500000 and
// the like).
constexpr uint16_t FieldOfSpeed(uint32_t Bps)
{
    if (Bps == 0)
        return 0;
    if (Bps <= HighestPlainSpeed)
        return static_cast<uint16_t>(Bps);
    for (const RateCode &R : RateCodes)
        if (R.Bps == Bps && R.Code >= NUXKERM_CBR_57600)
            return R.Code;
    return 0;
}

} // namespace nuxkerm::comm::table
