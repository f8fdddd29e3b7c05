// The record the options produce, byte by byte, the speeds in its 16-bit
// field, and a record read back as options.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "host/dcb_builder.h"
#include "host/settings_text.h"
#include "host/speeds.h"

namespace nuxkerm::host {
namespace {

using Bytes = std::array<uint8_t, 25>;

// Compares the record as raw bytes, so a field at the wrong offset, in the wrong byte order or
// with a stray nonzero neighbour shows up, which a comparison by field name would miss.
Bytes BytesOf(const DCB &D)
{
    // The copy takes 25 bytes whatever DCB's size is, so the array length has to stay in step with
    // the record.
    Bytes B;
    std::memcpy(B.data(), &D, B.size());
    return B;
}

// Id 0, BaudRate 9600 (0x2580), ByteSize 8, flags DCB_FBINARY at 12,
// XonLim and XoffLim 256 at 16 and 18; every other byte zero.
constexpr Bytes DefaultBytes{0x00, 0x80, 0x25, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                             0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};

// Bytes that replace those of the default record from Offset on. One patch may run across
// neighbouring fields.
struct Patch {
    size_t Offset;
    std::vector<uint8_t> Value;
};

// Each case changes the defaults, and the whole record is compared, so an option that also
// disturbs a byte outside its patch fails as well.
TEST(DcbBuilder, EachOptionLandsAtItsOffset)
{
    // Values of two bytes are listed low byte first: 38400 is 0x9600, hence 00 96. 115200 is above
    // 65535 and cannot stand in the field as a number, so it appears as the code 0xFF81, hence 81
    // FF.
    const struct {
        const char *Name;
        std::function<void(LineOptions &)> Set;
        std::vector<Patch> Changed; // from the default record
    } Cases[] = {
        {"defaults", [](LineOptions &) {}, {}},
        {"com4_id_3", [](LineOptions &L) { L.Port = Port::Com4; }, {{0, {0x03}}}},
        {"lpt1_id_0x80", [](LineOptions &L) { L.Port = Port::Lpt1; }, {{0, {0x80}}}},
        {"lpt2_id_0x81", [](LineOptions &L) { L.Port = Port::Lpt2; }, {{0, {0x81}}}},
        {"baud_110_plain", [](LineOptions &L) { L.Baud = 110; }, {{1, {0x6E, 0x00}}}},
        {"baud_38400_plain", [](LineOptions &L) { L.Baud = 38400; }, {{1, {0x00, 0x96}}}},
        {"baud_57600_plain", [](LineOptions &L) { L.Baud = 57600; }, {{1, {0x00, 0xE1}}}},
        {"baud_115200_code", [](LineOptions &L) { L.Baud = 115200; }, {{1, {0x81, 0xFF}}}},
        {"baud_921600_code", [](LineOptions &L) { L.Baud = 921600; }, {{1, {0x84, 0xFF}}}},
        {"data_bits_6", [](LineOptions &L) { L.DataBits = 6; }, {{3, {0x06}}}},
        {"parity_odd", [](LineOptions &L) { L.Parity = Parity::Odd; }, {{4, {0x01}}}},
        {"parity_space", [](LineOptions &L) { L.Parity = Parity::Space; }, {{4, {0x04}}}},
        {"stop_one_and_a_half",
         [](LineOptions &L) {
             // One and a half stop bits go with five data bits, so both are set. The patch covers
             // bytes 3 to 5 and restates the unchanged parity byte 0 between them.
             L.DataBits = 5;
             L.StopBits = StopBits::OneAndHalf;
         },
         {{3, {0x05, 0x00, 0x01}}}},
        {"stop_two", [](LineOptions &L) { L.StopBits = StopBits::Two; }, {{5, {0x02}}}},
        // DCB_FBINARY|DCB_FOUTX|DCB_FINX, XON 0x11 and XOFF 0x13.
        {"flow_xonxoff", [](LineOptions &L) { L.Flow = Flow::XonXoff; }, {{12, {0x01, 0x03, 0x11, 0x13}}}},
        // DCB_FBINARY|DCB_FOUTXCTSFLOW|DCB_FRTSFLOW.
        {"flow_rtscts", [](LineOptions &L) { L.Flow = Flow::RtsCts; }, {{12, {0x09, 0x40}}}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        LineOptions Line;
        C.Set(Line);
        Bytes Expected = DefaultBytes;
        // The copy has no bounds check: Offset plus the length of Value must stay within 25.
        for (const Patch &P : C.Changed)
            std::copy(P.Value.begin(), P.Value.end(), Expected.begin() + static_cast<long>(P.Offset));
        EXPECT_EQ(BytesOf(BuildDcb(Line)), Expected);
    }
}

TEST(Speeds, EverySupportedSpeedRoundTripsThroughTheField)
{
    for (const uint32_t Bps : SupportedSpeeds()) {
        SCOPED_TRACE(Bps);
        const auto Field = BaudField(Bps);
        // Has to be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(Field.has_value());
        EXPECT_EQ(SpeedOfField(*Field), Bps);
    }
    // 14400 would fit in 16 bits and 500000 would not. Both are refused, so fitting the field is
    // not what makes a speed acceptable.
    EXPECT_EQ(BaudField(14400), std::nullopt);
    EXPECT_EQ(BaudField(500000), std::nullopt);
}

// Reading takes more forms than writing: 38400 is read from the code CBR_38400 too, although
// BuildDcb writes it as the plain number.
TEST(Speeds, FieldsFromOtherWritersAreRead)
{
    const struct {
        const char *Name;
        uint16_t Field;
        std::optional<uint32_t> Bps;
    } Cases[] = {
        {"windows_code_9600", CBR_9600, 9600},
        {"windows_code_38400", CBR_38400, 38400},
        {"own_code_57600", NUXKERM_CBR_57600, 57600},
        {"windows_code_linux_cannot_run", CBR_14400, std::nullopt},
        {"unknown_code", 0xFF99, std::nullopt},
        {"plain_not_a_line_speed", 14400, std::nullopt},
        {"zero", 0, std::nullopt},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(SpeedOfField(C.Field), C.Bps);
    }
}

TEST(SettingsText, RecordReadBackAsOptions)
{
    const struct {
        const char *Name;
        std::function<void(DCB &)> Set;
        std::string Line;
        // One message for each field that has no option value, in the order port, speed, parity,
        // character size, stop bits. Such a field is left out of Line.
        std::vector<std::string> Unnamed;
    } Cases[] = {
        {"defaults", [](DCB &) {}, "--port COM1 --baud 9600 --parity none --data-bits 8 --stop-bits 1", {}},
        {"com2_code_19200_mark_7_two",
         [](DCB &D) {
             D.Id = 1;
             D.BaudRate = CBR_19200;
             D.Parity = MARKPARITY;
             D.ByteSize = 7;
             D.StopBits = TWOSTOPBITS;
         },
         "--port COM2 --baud 19200 --parity mark --data-bits 7 --stop-bits 2",
         {}},
        {"lpt1_five_bits_one_and_a_half",
         [](DCB &D) {
             D.Id = 0x80;
             D.ByteSize = 5;
             D.StopBits = ONE5STOPBITS;
         },
         "--port LPT1 --baud 9600 --parity none --data-bits 5 --stop-bits 1.5",
         {}},
        {"nothing_nameable",
         [](DCB &D) {
             // These values lie just outside the named ones: parity 4 is space, so 5 names
             // nothing, and 2 stop bits is the highest code, so 3 names nothing. With every field
             // unnamed, Line is empty.
             D.Id = 0xFE;
             D.BaudRate = 0;
             D.Parity = 5;
             D.ByteSize = 4;
             D.StopBits = 3;
         },
         "",
         {"the settings name no port (Id 0xfe)", "the settings name no speed this program runs (BaudRate 0x0)",
          "the settings name no parity (Parity 5)", "the settings name no character size (ByteSize 4)",
          "the settings name no stop bits (StopBits 3)"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Starting from a built default record lets a case set only the fields it is about; the
        // rest must read back as the defaults.
        DCB D = BuildDcb(LineOptions{});
        C.Set(D);
        const SettingsText T = FormatSettings(D);
        EXPECT_EQ(T.Line, C.Line);
        EXPECT_EQ(T.Unnamed, C.Unnamed);
    }
}

} // namespace
} // namespace nuxkerm::host
