#include "comm/rates.h"

#include <array>

#include "nuxkerm.h"

namespace nuxkerm::comm::detail {

namespace {

struct Speed {
    uint32_t Bps;
    speed_t Code;
};

// Every speed a Linux serial line takes through termios without BOTHER.
constexpr std::array<Speed, 22> Speeds{{
    {50, B50},           {75, B75},         {110, B110},         {134, B134},
    {150, B150},         {200, B200},       {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},   {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400}, {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},
}};

struct RateCode {
    uint16_t Code;
    uint32_t Bps; // 0: a Windows speed that Linux lines cannot run
};

constexpr std::array<RateCode, 18> RateCodes{{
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

std::optional<speed_t> SpeedFromBps(uint32_t Bps)
{
    for (const Speed &S : Speeds)
        if (S.Bps == Bps)
            return S.Code;
    return std::nullopt;
}

} // namespace

std::optional<speed_t> SpeedFromField(uint16_t BaudRate)
{
    // The codes live at 0xFF00 and up, above every plain speed the field can
    // hold that is also a termios speed (57600 is the highest).
    if (BaudRate >= 0xFF00) {
        for (const RateCode &R : RateCodes)
            if (R.Code == BaudRate)
                return R.Bps == 0 ? std::nullopt : SpeedFromBps(R.Bps);
        return std::nullopt;
    }
    if (BaudRate == 0)
        return std::nullopt;
    return SpeedFromBps(BaudRate);
}

uint16_t FieldFromSpeed(speed_t Code)
{
    const uint32_t Bps = BitsPerSecond(Code);
    if (Bps == 0)
        return 0;
    if (Bps <= 57600)
        return static_cast<uint16_t>(Bps);
    for (const RateCode &R : RateCodes)
        if (R.Bps == Bps && R.Code >= NUXKERM_CBR_57600)
            return R.Code;
    return 0;
}

uint32_t BitsPerSecond(speed_t Code)
{
    for (const Speed &S : Speeds)
        if (S.Code == Code)
            return S.Bps;
    return 0;
}

} // namespace nuxkerm::comm::detail
