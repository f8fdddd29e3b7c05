// The per-setting termios functions and the rate codes, on plain structs.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <optional>

#include "comm/comm.h"
#include "comm/lineset.h"
#include "comm/rates.h"

namespace nuxkerm::comm::detail {
namespace {

// A valid starting point, 9600 bps with eight data bits, whose remaining fields are zero. Tests
// copy it before a call to prove that a refusal changed nothing.
termios Blank()
{
    termios T{};
    cfsetispeed(&T, B9600);
    cfsetospeed(&T, B9600);
    T.c_cflag |= CS8 | CREAD;
    return T;
}

// Compares the whole struct, so a change in a field no test names is noticed too.
bool Same(const termios &A, const termios &B) { return std::memcmp(&A, &B, sizeof A) == 0; }

// Field holds either a plain rate or a CBR code, in the same 16 bits.
struct SpeedCase {
    const char *Name;
    uint16_t Field;
    std::optional<speed_t> Speed; // nothing: refused
};

// Named after the row, in test names and failure messages.
void PrintTo(const SpeedCase &C, std::ostream *Os) { *Os << C.Name; }

class Speeds : public ::testing::TestWithParam<SpeedCase> {};

// A refused field must leave the struct exactly as it was, not merely return IE_BAUDRATE. On
// success both directions are read back, because termios stores them separately.
TEST_P(Speeds, FieldSetsBothDirectionsOrIsRefused)
{
    const SpeedCase &C = GetParam();
    termios T = Blank();
    const termios Before = T;
    const int16_t Result = SetSpeed(T, C.Field);
    if (!C.Speed) {
        EXPECT_EQ(Result, IE_BAUDRATE);
        EXPECT_TRUE(Same(T, Before));
        return;
    }
    ASSERT_EQ(Result, 0);
    EXPECT_EQ(cfgetospeed(&T), *C.Speed);
    EXPECT_EQ(cfgetispeed(&T), *C.Speed);
}

// 115200 does not fit in 16 bits, so it can be given only as a code, while 57600 works both ways.
// 14400 is refused as a number and as a code, since termios has no constant for it.
INSTANTIATE_TEST_SUITE_P(
    RateCodes, Speeds,
    ::testing::Values(SpeedCase{"plain_300", 300, B300}, SpeedCase{"plain_9600", 9600, B9600},
                      SpeedCase{"plain_38400", 38400, B38400}, SpeedCase{"plain_57600", 57600, B57600},
                      SpeedCase{"cbr_110", CBR_110, B110}, SpeedCase{"cbr_9600", CBR_9600, B9600},
                      SpeedCase{"cbr_19200", CBR_19200, B19200}, SpeedCase{"cbr_38400", CBR_38400, B38400},
                      SpeedCase{"own_57600", NUXKERM_CBR_57600, B57600},
                      SpeedCase{"own_115200", NUXKERM_CBR_115200, B115200},
                      SpeedCase{"own_921600", NUXKERM_CBR_921600, B921600},
                      SpeedCase{"zero_refused", 0, std::nullopt},
                      SpeedCase{"plain_14400_refused", 14400, std::nullopt},
                      SpeedCase{"plain_odd_number_refused", 1234, std::nullopt},
                      SpeedCase{"cbr_14400_refused", CBR_14400, std::nullopt},
                      SpeedCase{"cbr_56000_refused", CBR_56000, std::nullopt},
                      SpeedCase{"cbr_128000_refused", CBR_128000, std::nullopt},
                      SpeedCase{"cbr_256000_refused", CBR_256000, std::nullopt},
                      SpeedCase{"unknown_code_refused", 0xFF19, std::nullopt},
                      SpeedCase{"code_past_own_refused", 0xFF85, std::nullopt}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A rate that two fields can set reads back as the plain number: B57600 gives 57600, not
// NUXKERM_CBR_57600. The 0 for a rate without a field cannot be mistaken for a setting, because
// SetSpeed refuses 0.
TEST(RateCodes, SpeedsReadBackAsTheFieldThatSetsThem)
{
    EXPECT_EQ(FieldFromSpeed(B9600), 9600);
    EXPECT_EQ(FieldFromSpeed(B57600), 57600);
    EXPECT_EQ(FieldFromSpeed(B115200), NUXKERM_CBR_115200);
    EXPECT_EQ(FieldFromSpeed(B921600), NUXKERM_CBR_921600);
    EXPECT_EQ(FieldFromSpeed(B500000), 0) << "no code names it";
    EXPECT_EQ(FieldFromSpeed(B0), 0);
}

// Bits is compared only when Result is 0; the refused rows merely fill it with 0.
struct FormatCase {
    const char *Name;
    uint8_t ByteSize, Parity, StopBits;
    int16_t Result;
    tcflag_t Bits; // CSIZE|PARENB|PARODD|CMSPAR|CSTOPB after success
};

// Named after the row, in test names and failure messages.
void PrintTo(const FormatCase &C, std::ostream *Os) { *Os << C.Name; }

class Formats : public ::testing::TestWithParam<FormatCase> {};

// Takes the three setters in turn and stops at the first refusal, then checks either the resulting
// flags or, for a refused row, that ApplyDcb returns the same code and changes nothing.
TEST_P(Formats, CharacterFormatReachesCflagOrLeavesItAlone)
{
    const FormatCase &C = GetParam();
    termios T = Blank();
    const termios Before = T;
    // The data bits must come first: SetStopBits is given no character size and has to find it in
    // T, where one and a half stop bits are accepted with five data bits and refused with eight.
    int16_t Result = SetDataBits(T, C.ByteSize);
    if (Result == 0)
        Result = SetParity(T, C.Parity);
    if (Result == 0)
        Result = SetStopBits(T, C.StopBits);
    EXPECT_EQ(Result, C.Result);
    if (C.Result != 0) {
        // Each function refuses before it writes; ApplyDcb gives the
        // all-or-nothing rule across them.
        termios Whole = Before;
        // T is no use for the unchanged check, since a setter before the refusing one may already
        // have written to it. The rate is filled in because a BaudRate of 0 would be refused in
        // its own right, with IE_BAUDRATE.
        DCB D{};
        D.BaudRate = 9600;
        D.ByteSize = C.ByteSize;
        D.Parity = C.Parity;
        D.StopBits = C.StopBits;
        EXPECT_EQ(ApplyDcb(Whole, D), C.Result);
        EXPECT_TRUE(Same(Whole, Before));
        return;
    }
    EXPECT_EQ(T.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), C.Bits);
}

// Mark and space parity both need CMSPAR, and PARODD tells them apart: set for mark, clear for
// space. CSTOPB is the only stop bit flag termios has, so it stands for two stop bits, or for one
// and a half with CS5.
INSTANTIATE_TEST_SUITE_P(
    LineSettings, Formats,
    ::testing::Values(
        FormatCase{"8N1", 8, NOPARITY, ONESTOPBIT, 0, CS8},
        FormatCase{"7E1", 7, EVENPARITY, ONESTOPBIT, 0, CS7 | PARENB},
        FormatCase{"7O2", 7, ODDPARITY, TWOSTOPBITS, 0, CS7 | PARENB | PARODD | CSTOPB},
        FormatCase{"7M1_mark", 7, MARKPARITY, ONESTOPBIT, 0, CS7 | PARENB | PARODD | CMSPAR},
        FormatCase{"7S1_space", 7, SPACEPARITY, ONESTOPBIT, 0, CS7 | PARENB | CMSPAR},
        FormatCase{"6N1", 6, NOPARITY, ONESTOPBIT, 0, CS6},
        FormatCase{"5N15_one_and_a_half", 5, NOPARITY, ONE5STOPBITS, 0, CS5 | CSTOPB},
        FormatCase{"data_bits_0_refused", 0, NOPARITY, ONESTOPBIT, IE_BYTESIZE, 0},
        FormatCase{"data_bits_4_refused", 4, NOPARITY, ONESTOPBIT, IE_BYTESIZE, 0},
        FormatCase{"data_bits_9_refused", 9, NOPARITY, ONESTOPBIT, IE_BYTESIZE, 0},
        FormatCase{"parity_5_refused", 8, 5, ONESTOPBIT, IE_DEFAULT, 0},
        FormatCase{"parity_7_refused", 8, 7, ONESTOPBIT, IE_DEFAULT, 0},
        FormatCase{"one_and_a_half_with_8_bits_refused", 8, NOPARITY, ONE5STOPBITS, IE_DEFAULT, 0},
        FormatCase{"stop_bits_3_refused", 8, NOPARITY, 3, IE_DEFAULT, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// One RtsCts field is enough for both directions, because CRTSCTS switches them together. Start
// and Stop are not looked at in refused rows.
struct FlowCase {
    const char *Name;
    uint16_t Flags;
    char Xon, Xoff;
    int16_t Result;
    bool RtsCts, Ixon, Ixoff;
    cc_t Start, Stop;
};

// Named after the row, in test names and failure messages.
void PrintTo(const FlowCase &C, std::ostream *Os) { *Os << C.Name; }

class Flow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(Flow, FlagsReachTermios)
{
    const FlowCase &C = GetParam();
    termios T = Blank();
    // These flags must be cleared, not just left unset, when a port changes to other flow control;
    // from a blank struct that would go unnoticed.
    T.c_iflag |= IXON | IXANY; // left over from an earlier setting
    const termios Before = T;
    EXPECT_EQ(SetFlowControl(T, C.Flags, C.Xon, C.Xoff), C.Result);
    if (C.Result != 0) {
        EXPECT_TRUE(Same(T, Before));
        return;
    }
    EXPECT_EQ((T.c_cflag & CRTSCTS) != 0, C.RtsCts);
    EXPECT_EQ((T.c_iflag & IXON) != 0, C.Ixon);
    EXPECT_EQ((T.c_iflag & IXOFF) != 0, C.Ixoff);
    // No row may leave IXANY on: with it any received character, not just XON, would restart held
    // output.
    EXPECT_EQ(T.c_iflag & IXANY, 0u);
    EXPECT_EQ(T.c_cc[VSTART], C.Start);
    EXPECT_EQ(T.c_cc[VSTOP], C.Stop);
}

// IXON governs output and so follows DCB_FOUTX, while IXOFF governs input and follows DCB_FINX.
// Characters of 0 stand for the defaults 0x11 and 0x13. The xon_xoff_output row, with both 0, is
// accepted, so the rule against equal characters does not apply to those raw zeros. Equal
// characters also pass when neither flag is set, as 0x05 twice does in the last row.
INSTANTIATE_TEST_SUITE_P(
    LineSettings, Flow,
    ::testing::Values(
        FlowCase{"none_clears_all", 0, 0, 0, 0, false, false, false, 0x11, 0x13},
        FlowCase{"cts_output_flow", DCB_FOUTXCTSFLOW, 0, 0, 0, true, false, false, 0x11, 0x13},
        FlowCase{"rts_input_flow", DCB_FRTSFLOW, 0, 0, 0, true, false, false, 0x11, 0x13},
        FlowCase{"xon_xoff_output", DCB_FOUTX, 0, 0, 0, false, true, false, 0x11, 0x13},
        FlowCase{"xon_xoff_both_own_chars", DCB_FOUTX | DCB_FINX, 0x01, 0x02, 0, false, true, true, 0x01, 0x02},
        FlowCase{"same_xon_and_xoff_refused", DCB_FINX, 0x05, 0x05, IE_DEFAULT, false, false, false, 0, 0},
        FlowCase{"same_chars_fine_without_xon_xoff", 0, 0x05, 0x05, 0, false, false, false, 0x05, 0x05}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// INPCK turns the check on, and PARMRK makes the terminal put FF 00 before a faulty byte, the form
// InputFilter decodes. IGNPAR must stay off, or faulty bytes would vanish unreported. The second
// call shows that checking can be turned off again on the same struct.
TEST(LineSettings, ParityCheckingMarksErrorsInTheInput)
{
    termios T = Blank();
    ASSERT_EQ(SetParityCheck(T, DCB_FPARITY), 0);
    EXPECT_EQ(T.c_iflag & (INPCK | PARMRK | IGNPAR | ISTRIP), INPCK | PARMRK);
    ASSERT_EQ(SetParityCheck(T, 0), 0);
    EXPECT_EQ(T.c_iflag & (INPCK | PARMRK), 0u);
}

// The usual cfmakeraw alone would not pass, since it forces eight data bits and clears PARENB. Raw
// mode also clears IXON, so XON/XOFF flow control has to be set after it, not before.
TEST(LineSettings, RawModeKeepsTheCharacterFormat)
{
    termios T = Blank();
    T.c_cflag = (T.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    T.c_iflag |= ICRNL | IXON | ISTRIP;
    T.c_oflag |= OPOST | ONLCR;
    T.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    SetRawMode(T);
    EXPECT_EQ(T.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), CS7 | PARENB | CSTOPB | CRTSCTS);
    EXPECT_EQ(T.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(T.c_oflag & OPOST, 0u);
    EXPECT_EQ(T.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // With CLOCAL the terminal ignores the carrier line, so a device without one can still be
    // used.
    EXPECT_NE(T.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(T.c_cc[VMIN], 1);
    EXPECT_EQ(T.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&T), B9600);
}

// Checks that DcbFromTermios undoes ApplyDcb for settings that termios can express in full.
TEST(LineSettings, TermiosDescribesTheDcbThatSetIt)
{
    struct Row {
        const char *Name;
        DCB Dcb;
    };
    // The flow characters are given as 0x11 and 0x13 because zeros would be replaced by these
    // defaults and the DCB would not read back the same.
    auto Make = [](uint16_t Baud, uint8_t Size, uint8_t Parity, uint8_t Stop, uint16_t Flags) {
        DCB D{};
        D.BaudRate = Baud;
        D.ByteSize = Size;
        D.Parity = Parity;
        D.StopBits = Stop;
        D.Flags = Flags;
        D.XonChar = 0x11;
        D.XoffChar = 0x13;
        return D;
    };
    // Each row is chosen to survive the round trip. DCB_FBINARY is always set, as termios has no
    // flag to record it. The CTS and RTS flags appear together because the single CRTSCTS bit
    // cannot say which of them was asked for. Two and one and a half stop bits share CSTOPB, so
    // the data size, 7 or 5, decides which is read back.
    const Row Rows[] = {
        {"9600_8N1", Make(9600, 8, NOPARITY, ONESTOPBIT, DCB_FBINARY)},
        {"115200_7M2_rtscts", Make(NUXKERM_CBR_115200, 7, MARKPARITY, TWOSTOPBITS,
                                   DCB_FBINARY | DCB_FOUTXCTSFLOW | DCB_FRTSFLOW)},
        {"300_5S15_xonxoff_parity", Make(300, 5, SPACEPARITY, ONE5STOPBITS,
                                         DCB_FBINARY | DCB_FOUTX | DCB_FINX | DCB_FPARITY)},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        termios T = Blank();
        ASSERT_EQ(ApplyDcb(T, R.Dcb), 0);
        const DCB Back = DcbFromTermios(T);
        EXPECT_EQ(uint16_t{Back.BaudRate}, uint16_t{R.Dcb.BaudRate}); // packed fields: by value
        EXPECT_EQ(Back.ByteSize, R.Dcb.ByteSize);
        EXPECT_EQ(Back.Parity, R.Dcb.Parity);
        EXPECT_EQ(Back.StopBits, R.Dcb.StopBits);
        EXPECT_EQ(uint16_t{Back.Flags}, uint16_t{R.Dcb.Flags});
        EXPECT_EQ(Back.XonChar, R.Dcb.XonChar);
        EXPECT_EQ(Back.XoffChar, R.Dcb.XoffChar);
    }
}

} // namespace
} // namespace nuxkerm::comm::detail
