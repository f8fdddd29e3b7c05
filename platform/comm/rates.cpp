#include "comm/rates.h"

#include <algorithm>
#include <array>

#include "comm/rate_table.h"

namespace nuxkerm::comm::detail {

namespace {

struct Speed {
    uint32_t Bps;
    speed_t Code;
};

// The termios constant of each line speed. The speeds themselves come from
// the shared table; this list must name the same ones in the same order,
// which the check below holds it to.
constexpr std::array<Speed, table::LineSpeeds.size()> Speeds{{
    {50, B50},           {75, B75},         {110, B110},         {134, B134},
    {150, B150},         {200, B200},       {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},   {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400}, {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},
}};
static_assert(std::equal(Speeds.begin(), Speeds.end(), table::LineSpeeds.begin(),
                         [](const Speed &S, uint32_t Bps) { return S.Bps == Bps; }),
              "the termios constants name other speeds than the shared table");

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
    const auto Bps = table::SpeedOfField(BaudRate);
    return Bps ? SpeedFromBps(*Bps) : std::nullopt;
}

uint16_t FieldFromSpeed(speed_t Code) { return table::FieldOfSpeed(BitsPerSecond(Code)); }

uint32_t BitsPerSecond(speed_t Code)
{
    for (const Speed &S : Speeds)
        if (S.Code == Code)
            return S.Bps;
    return 0;
}

} // namespace nuxkerm::comm::detail
