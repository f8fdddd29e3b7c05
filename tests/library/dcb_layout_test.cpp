// The DCB as the host sees it: 25 bytes, every field at its byte offset,
// multi-byte fields little-endian.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nuxkerm.h"

namespace {

// One field as the compiler laid it out, beside the offset and width the host expects.
struct FieldRow {
    const char *Name;
    size_t Offset;
    size_t Size;
    size_t ExpectedOffset;
    size_t ExpectedSize;
};

// Takes the trace name, offset and width from one field name, so a row cannot mix two fields;
// sizeof does not evaluate its DCB{} operand.
#define DCB_FIELD(F, Off, Width) \
    FieldRow{#F, offsetof(DCB, F), sizeof(DCB{}.F), Off, Width}

TEST(DcbLayout, IsTwentyFiveBytesWithNoGaps)
{
    EXPECT_EQ(sizeof(DCB), 25u);
    // Alignment 1 means the record needs no padding and may start at any address.
    EXPECT_EQ(alignof(DCB), 1u);
}

TEST(DcbLayout, EveryFieldAtItsOffset)
{
    const std::array Rows{
        DCB_FIELD(Id, 0, 1),          DCB_FIELD(BaudRate, 1, 2),
        DCB_FIELD(ByteSize, 3, 1),    DCB_FIELD(Parity, 4, 1),
        DCB_FIELD(StopBits, 5, 1),    DCB_FIELD(RlsTimeout, 6, 2),
        DCB_FIELD(CtsTimeout, 8, 2),  DCB_FIELD(DsrTimeout, 10, 2),
        DCB_FIELD(Flags, 12, 2),      DCB_FIELD(XonChar, 14, 1),
        DCB_FIELD(XoffChar, 15, 1),   DCB_FIELD(XonLim, 16, 2),
        DCB_FIELD(XoffLim, 18, 2),    DCB_FIELD(PeChar, 20, 1),
        DCB_FIELD(EofChar, 21, 1),    DCB_FIELD(EvtChar, 22, 1),
        DCB_FIELD(TxDelay, 23, 2),
    };
    // The widths must add up to the whole record. With each offset checked as well, a field added
    // to DCB without a row here shows up as a total short of sizeof(DCB).
    size_t Covered = 0;
    for (const auto &Row : Rows) {
        SCOPED_TRACE(Row.Name);
        EXPECT_EQ(Row.Offset, Row.ExpectedOffset);
        EXPECT_EQ(Row.Size, Row.ExpectedSize);
        Covered += Row.Size;
    }
    EXPECT_EQ(Covered, sizeof(DCB));
}

#undef DCB_FIELD

TEST(DcbLayout, FilledRecordHasLittleEndianByteImage)
{
    DCB D{};
    D.Id = 0x81;
    D.BaudRate = CBR_38400;
    D.ByteSize = 7;
    D.Parity = EVENPARITY;
    D.StopBits = TWOSTOPBITS;
    D.RlsTimeout = 0x1234;
    D.CtsTimeout = 0x5678;
    D.DsrTimeout = 0x9ABC;
    D.Flags = DCB_FBINARY | DCB_FOUTXCTSFLOW | DCB_FOUTX | DCB_FINX;
    D.XonChar = 0x11;
    D.XoffChar = 0x13;
    D.XonLim = 0x0102;
    D.XoffLim = 0x0304;
    D.PeChar = '?';
    D.EofChar = 0x1A;
    D.EvtChar = 0x0D;
    D.TxDelay = 0xBEEF;

    // Low byte first: RlsTimeout 0x1234 gives 34 12, TxDelay 0xBEEF gives EF BE. CBR_38400 gives
    // 1B FF, so it is the code 0xFF1B and not the number 38400.
    const std::array<uint8_t, 25> Expected{
        0x81,       0x1B, 0xFF, 0x07, 0x02, 0x02, 0x34, 0x12, 0x78,
        0x56,       0xBC, 0x9A, 0x09, 0x03, 0x11, 0x13, 0x02, 0x01,
        0x04,       0x03, 0x3F, 0x1A, 0x0D, 0xEF, 0xBE,
    };
    std::array<uint8_t, 25> Image{};
    std::memcpy(Image.data(), &D, sizeof D);
    EXPECT_EQ(Image, Expected);
}

} // namespace
