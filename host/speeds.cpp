#include "host/speeds.h"

#include <algorithm>
#include <array>

#include "nuxkerm.h"

namespace nuxkerm::host {

namespace {

// 57600 is stored as the plain number: it fits the field, and it is how the
// driver itself reports that speed back, so a record read back from the
// library names it the same way.
constexpr uint32_t HighestPlain = 57600;

constexpr std::array<uint32_t, 20> Speeds{
    50,   75,   110,  134,   150,   200,   300,   600,    1200,   1800,
    2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600,
};

struct RateCode {
    uint16_t Code;
    uint32_t Bps;
};

// The codes a record may carry when it comes back from the library or was
// written by another host; CBR_14400 and the like are left out because no
// Linux line runs them.
constexpr std::array<RateCode, 14> RateCodes{{
    {CBR_110, 110},
    {CBR_300, 300},
    {CBR_600, 600},
    {CBR_1200, 1200},
    {CBR_2400, 2400},
    {CBR_4800, 4800},
    {CBR_9600, 9600},
    {CBR_19200, 19200},
    {CBR_38400, 38400},
    {NUXKERM_CBR_57600, 57600},
    {NUXKERM_CBR_115200, 115200},
    {NUXKERM_CBR_230400, 230400},
    {NUXKERM_CBR_460800, 460800},
    {NUXKERM_CBR_921600, 921600},
}};

bool Supported(uint32_t Bps) { return std::find(Speeds.begin(), Speeds.end(), Bps) != Speeds.end(); }

} // namespace

std::span<const uint32_t> SupportedSpeeds() { return Speeds; }

std::string SupportedSpeedsText()
{
    std::string Text;
    for (const uint32_t S : Speeds) {
        if (!Text.empty())
            Text += ' ';
        Text += std::to_string(S);
    }
    return Text;
}

std::optional<uint16_t> BaudField(uint32_t Bps)
{
    if (!Supported(Bps))
        return std::nullopt;
    if (Bps <= HighestPlain)
        return static_cast<uint16_t>(Bps);
    for (const RateCode &R : RateCodes)
        if (R.Bps == Bps && R.Code >= NUXKERM_CBR_57600)
            return R.Code;
    return std::nullopt;
}

std::optional<uint32_t> SpeedOfField(uint16_t Field)
{
    if (Field == 0)
        return std::nullopt;
    if (Field >= 0xFF00) {
        for (const RateCode &R : RateCodes)
            if (R.Code == Field && R.Bps != 0)
                return R.Bps;
        return std::nullopt;
    }
    return Supported(Field) ? std::optional<uint32_t>(Field) : std::nullopt;
}

} // namespace nuxkerm::host
