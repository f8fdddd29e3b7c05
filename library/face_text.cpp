/*
 * Turns a transfer's raw counts into the text a user reads: a running status line cut to a width,
 * and a closing summary for a file. Both take a TFileFigures snapshot, and both get their speed
 * from Rate, so the two agree on rounding. Nothing is kept between calls.
 */
#include "library/face_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace nuxkerm::library {

namespace {

// m:ss, or h:mm:ss from an hour on.
std::string Clock(uint64_t Seconds)
{
    std::array<char, 32> Text{};
    const auto H = static_cast<unsigned long long>(Seconds / 3600);
    const auto M = static_cast<unsigned>((Seconds / 60) % 60);
    const auto S = static_cast<unsigned>(Seconds % 60);
    if (H > 0)
        std::snprintf(Text.data(), Text.size(), "%llu:%02u:%02u", H, M, S);
    else
        std::snprintf(Text.data(), Text.size(), "%u:%02u", M, S);
    return Text.data();
}

std::string Tenths(uint32_t Ms)
{
    std::array<char, 24> Text{};
    // Cut, not rounded: 22190 ms gives 22.1.
    std::snprintf(Text.data(), Text.size(), "%u.%u", Ms / 1000, (Ms % 1000) / 100);
    return Text.data();
}

} // namespace

int64_t Rate(int64_t Bytes, uint32_t ElapsedMs)
{
    const int64_t Ms = std::max<int64_t>(ElapsedMs, 1);
    // Adding half the divisor rounds to the nearest: 3 bytes in 2000 ms give (3000 + 1000) / 2000
    // = 2.
    return (Bytes * 1000 + Ms / 2) / Ms;
}

std::string StatusText(const TFileFigures &F, std::size_t Width)
{
    std::string Figures = "  " + std::to_string(F.Bytes);
    if (F.Size)
        Figures += "/" + std::to_string(*F.Size);
    Figures += " bytes";
    const int64_t BytesPerSecond = Rate(F.Bytes, F.ElapsedMs);
    // A size of 0 would divide by zero, and a file that outgrows its size stays at 100%.
    if (F.Size && *F.Size > 0)
        Figures += "  " + std::to_string(std::min<int64_t>(F.Bytes * 100 / *F.Size, 100)) + "%";
    if (F.WaitingMs >= kWaitingShownMs)
        Figures += "  waiting for the peer: " + std::to_string(F.WaitingMs / 1000) + " s" +
                   (F.Retries > 0 ? ", retry " + std::to_string(F.Retries) : std::string());
    else
        Figures += "  " + std::to_string(BytesPerSecond) + " bytes/s  " + Clock(F.ElapsedMs / 1000);
    // A rate that rounds to 0 gives no estimate, since it is the divisor here.
    if (F.WaitingMs < kWaitingShownMs && F.Size && BytesPerSecond > 0 && F.Bytes > 0)
        Figures += "  " + Clock(static_cast<uint64_t>(std::max<int64_t>(*F.Size - F.Bytes, 0) / BytesPerSecond)) +
                   " left";
    // No room for even one letter of the name: the figures go alone, without their two leading
    // spaces.
    if (Figures.size() >= Width)
        return Figures.substr(2, Width);
    std::string Name = F.Name;
    if (Name.size() + Figures.size() > Width)
        Name = Name.substr(0, Width - Figures.size());
    return Name + Figures;
}

std::string SummaryText(const TFileFigures &F, std::string_view Why)
{
    const std::string Time = Tenths(F.ElapsedMs) + " s";
    if (!Why.empty())
        return F.Name + ": stopped after " + std::to_string(F.Bytes) + " bytes in " + Time + ": " + std::string(Why);
    return F.Name + ": " + std::to_string(F.Bytes) + " bytes in " + Time + ", " +
           std::to_string(Rate(F.Bytes, F.ElapsedMs)) + " bytes/s";
}

} // namespace nuxkerm::library
