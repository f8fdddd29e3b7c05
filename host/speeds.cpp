/*
 * Filters the driver's line speeds at compile time down to those the BaudRate field can name, and
 * converts between speed and field through the driver's own functions. Both conversions accept
 * only speeds in that filtered list.
 */
#include "host/speeds.h"

#include <algorithm>
#include <array>

#include "comm/rate_table.h"

namespace nuxkerm::host {

namespace {

using comm::table::FieldOfSpeed;
using comm::table::LineSpeeds;

constexpr bool Nameable(uint32_t Bps) { return FieldOfSpeed(Bps) != 0; }

// The line speeds the field can name; 500000 and 576000 have no code.
constexpr size_t SpeedCount = static_cast<size_t>(std::count_if(LineSpeeds.begin(), LineSpeeds.end(), Nameable));
// Nameable both sizes the array and picks what fills it, so N ends exactly at SpeedCount.
constexpr std::array<uint32_t, SpeedCount> Speeds = [] {
    std::array<uint32_t, SpeedCount> A{};
    size_t N = 0;
    for (const uint32_t S : LineSpeeds)
        if (Nameable(S))
            A[N++] = S;
    return A;
}();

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
    return FieldOfSpeed(Bps);
}

std::optional<uint32_t> SpeedOfField(uint16_t Field)
{
    // The qualified name is needed: a plain SpeedOfField would call this function itself.
    const auto Bps = comm::table::SpeedOfField(Field);
    return Bps && Supported(*Bps) ? Bps : std::nullopt;
}

} // namespace nuxkerm::host
