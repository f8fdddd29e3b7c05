// PortSettings, KERMSETCOMM, KERMSETPARENTWND and WEP, called as a host
// linked to the library calls them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/owner.h"
#include "library/port_settings.h"
#include "nuxkerm.h"

namespace {

using Bytes = std::array<uint8_t, sizeof(DCB)>;

Bytes ImageOf(const DCB &D)
{
    Bytes B{};
    std::memcpy(B.data(), &D, sizeof D);
    return B;
}

// A record whose 25 bytes all differ, so that a byte missed or shifted shows.
Bytes DistinctBytes()
{
    Bytes B{};
    for (size_t I = 0; I < B.size(); ++I)
        B[I] = static_cast<uint8_t>(0xA0 + I);
    return B;
}

// Must run in a fresh process before any KERMSETCOMM (each test of this
// program runs in its own process under ctest).
TEST(PortSettings, ZeroAtLoad)
{
    EXPECT_EQ(ImageOf(nuxkerm::library::PortSettings()), Bytes{});
}

TEST(PortSettings, KermSetCommCopiesAllBytesAtOnce)
{
    // Exactly 25 bytes of the host's on the heap: a read past them is caught
    // by the sanitizer build.
    const Bytes Original = DistinctBytes();
    auto Host = std::make_unique<uint8_t[]>(sizeof(DCB));
    std::memcpy(Host.get(), Original.data(), Original.size());

    KERMSETCOMM(reinterpret_cast<const DCB *>(Host.get()));
    std::memset(Host.get(), 0x55, sizeof(DCB)); // the host reuses its record

    EXPECT_EQ(ImageOf(nuxkerm::library::PortSettings()), Original);
}

TEST(PortSettings, AnyRecordIsAcceptedUnchecked)
{
    DCB Odd{};
    Odd.Id = 0x42; // no such port
    Odd.BaudRate = 0xFFFF;
    Odd.ByteSize = 0;
    Odd.Parity = 9;
    Odd.Flags = 0xFFFF;
    Odd.XonChar = 0x11;
    Odd.XoffChar = 0x13;
    KERMSETCOMM(&Odd);
    EXPECT_EQ(ImageOf(nuxkerm::library::PortSettings()), ImageOf(Odd));

    const DCB Zero{};
    KERMSETCOMM(&Zero);
    EXPECT_EQ(ImageOf(nuxkerm::library::PortSettings()), Bytes{});
}

TEST(PortSettings, NullRecordLeavesSettingsAlone)
{
    DCB D{};
    D.Id = 0x81;
    D.BaudRate = CBR_19200;
    KERMSETCOMM(&D);
    KERMSETCOMM(nullptr);
    EXPECT_EQ(ImageOf(nuxkerm::library::PortSettings()), ImageOf(D));
}

TEST(ParentWindow, LastValuePassedIsTheOwnerZeroIncluded)
{
    EXPECT_EQ(nuxkerm::app::OwnerWindow(), NUXKERM_WINDOW{0}); // none at load

    const NUXKERM_WINDOW X11Id = 0x04A0'0007;
    KERMSETPARENTWND(X11Id);
    EXPECT_EQ(nuxkerm::app::OwnerWindow(), X11Id);

    KERMSETPARENTWND(0);
    EXPECT_EQ(nuxkerm::app::OwnerWindow(), NUXKERM_WINDOW{0});
}

TEST(Wep, ReturnsOneWhateverTheExitType)
{
    for (const int16_t ExitType : {int16_t{0}, int16_t{1}, int16_t{-1}, int16_t{0x7FFF}}) {
        SCOPED_TRACE(ExitType);
        EXPECT_EQ(WEP(ExitType), 1);
    }
}

} // namespace
