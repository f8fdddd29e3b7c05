// SetCommState and GetCommState on a real terminal: what reaches termios,
// what is refused, and that a refusal changes nothing.
#include "comm_fixture.h"

#include <cstring>

namespace nuxkerm::testing {
namespace {

using comm::GetCommState;
using comm::SetCommState;

DCB Record(uint16_t Baud, uint8_t Size, uint8_t Parity, uint8_t Stop, uint16_t Flags = 0)
{
    DCB D{};
    // Id 0 is COM1, the port these tests open; SetCommState takes the port from the record and not
    // from an argument.
    D.Id = 0;
    D.BaudRate = Baud;
    D.ByteSize = Size;
    D.Parity = Parity;
    D.StopBits = Stop;
    D.Flags = Flags;
    return D;
}

// Comparing all bytes also catches a change in a field that no test names.
bool SameBytes(const DCB &A, const DCB &B) { return std::memcmp(&A, &B, sizeof A) == 0; }
bool SameTermios(const termios &A, const termios &B) { return std::memcmp(&A, &B, sizeof A) == 0; }

using StateTest = CommTest;

TEST_F(StateTest, RecordStartsFromTheLine)
{
    termios T = Line.SlaveTermios();
    cfsetspeed(&T, B19200);
    T.c_cflag |= CSTOPB | CRTSCTS;
    // The line is set up before the open, because the record is filled from what the terminal has
    // at that moment.
    ASSERT_EQ(::tcsetattr(Line.Slave(), TCSANOW, &T), 0);
    ASSERT_EQ(OpenCom1(), 0);
    const DCB D = State(0);
    EXPECT_EQ(D.Id, 0);
    EXPECT_EQ(uint16_t{D.BaudRate}, 19200); // packed fields: by value
    // Not set above: a pseudo-terminal reports eight data bits by itself.
    EXPECT_EQ(D.ByteSize, 8);
    EXPECT_EQ(D.Parity, NOPARITY);
    EXPECT_EQ(D.StopBits, TWOSTOPBITS);
    // The single CRTSCTS bit of the terminal comes back as two flags, one for each direction.
    EXPECT_EQ(D.Flags & (DCB_FOUTXCTSFLOW | DCB_FRTSFLOW), DCB_FOUTXCTSFLOW | DCB_FRTSFLOW);
}

TEST_F(StateTest, SettingsReachTheLine)
{
    struct Row {
        const char *Name;
        DCB Dcb;
        speed_t Speed;
        // under PARODD|CMSPAR|CSTOPB|CRTSCTS: a pseudo-terminal keeps no data
        // size and no parity bit (the driver strips short characters itself)
        tcflag_t Cflag;
        tcflag_t Iflag; // under IXON|IXOFF|INPCK|PARMRK
        cc_t Start, Stop;
    };
    // The only row with flow characters of its own. Record leaves both at zero in the other rows,
    // and there 0x11 and 0x13 are expected on the line.
    DCB XonXoff = Record(CBR_9600, 8, NOPARITY, ONESTOPBIT, DCB_FOUTX | DCB_FINX);
    XonXoff.XonChar = 0x01;
    XonXoff.XoffChar = 0x02;
    const Row Rows[] = {
        {"cbr_9600_8N1", Record(CBR_9600, 8, NOPARITY, ONESTOPBIT), B9600, CS8, 0, 0x11, 0x13},
        // Only what a pseudo-terminal does not keep changes.
        {"cbr_9600_7N1_size_only", Record(CBR_9600, 7, NOPARITY, ONESTOPBIT), B9600, CS7, 0, 0x11, 0x13},
        {"cbr_9600_7E1_parity_only", Record(CBR_9600, 7, EVENPARITY, ONESTOPBIT), B9600, CS7 | PARENB, 0, 0x11, 0x13},
        {"plain_2400_7E1", Record(2400, 7, EVENPARITY, ONESTOPBIT), B2400, CS7 | PARENB, 0, 0x11, 0x13},
        {"cbr_19200_7O2", Record(CBR_19200, 7, ODDPARITY, TWOSTOPBITS), B19200,
         CS7 | PARENB | PARODD | CSTOPB, 0, 0x11, 0x13},
        {"cbr_38400_8M1", Record(CBR_38400, 8, MARKPARITY, ONESTOPBIT), B38400,
         CS8 | PARENB | PARODD | CMSPAR, 0, 0x11, 0x13},
        {"own_115200_8S1", Record(NUXKERM_CBR_115200, 8, SPACEPARITY, ONESTOPBIT), B115200,
         CS8 | PARENB | CMSPAR, 0, 0x11, 0x13},
        {"5_bits_one_and_a_half", Record(300, 5, NOPARITY, ONE5STOPBITS), B300, CS5 | CSTOPB, 0, 0x11, 0x13},
        {"rts_cts", Record(CBR_9600, 8, NOPARITY, ONESTOPBIT, DCB_FOUTXCTSFLOW | DCB_FRTSFLOW), B9600,
         CS8 | CRTSCTS, 0, 0x11, 0x13},
        {"xon_xoff_own_chars", XonXoff, B9600, CS8, IXON | IXOFF, 0x01, 0x02},
        {"parity_checking", Record(CBR_9600, 7, EVENPARITY, ONESTOPBIT, DCB_FPARITY), B9600, CS7 | PARENB,
         INPCK | PARMRK, 0x11, 0x13},
    };
    // The port stays open through all rows, so each one must also undo the one before: after
    // rts_cts the next row expects CRTSCTS gone, and after xon_xoff_own_chars the last row expects
    // 0x11 and 0x13 again.
    ASSERT_EQ(OpenCom1(), 0);
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        DCB D = R.Dcb;
        D.RlsTimeout = 0x1234; // fields without a meaning here travel whole
        D.EvtChar = 'e';
        D.TxDelay = 0xBEEF;
        ASSERT_EQ(SetCommState(&D), 0);
        const termios T = Line.SlaveTermios();
        EXPECT_EQ(cfgetospeed(&T), R.Speed);
        EXPECT_EQ(cfgetispeed(&T), R.Speed);
        // The rows spell out the full setting, and the bits a pseudo-terminal drops are masked off
        // here: for cbr_19200_7O2, CS7 and PARENB go and PARODD and CSTOPB remain to be compared.
        EXPECT_EQ(T.c_cflag & (PARODD | CMSPAR | CSTOPB | CRTSCTS), R.Cflag & ~(CSIZE | PARENB));
        EXPECT_EQ(T.c_iflag & (IXON | IXOFF | INPCK | PARMRK), R.Iflag);
        EXPECT_EQ(T.c_cc[VSTART], R.Start);
        EXPECT_EQ(T.c_cc[VSTOP], R.Stop);
        EXPECT_TRUE(SameBytes(State(0), D)) << "the driver keeps all 25 bytes";
    }
}

TEST_F(StateTest, RefusedSettingsLeaveLineAndRecordAlone)
{
    struct Row {
        const char *Name;
        DCB Dcb;
        int16_t Error;
    };
    // Flow control is switched on with one character for both stop and go.
    DCB SameChars = Record(CBR_9600, 8, NOPARITY, ONESTOPBIT, DCB_FOUTX);
    SameChars.XonChar = SameChars.XoffChar = 0x11;
    // Each row is wrong in one respect only, so the error code shows which check refused it. One
    // and a half stop bits are refused here with 8 data bits, while the test above has them
    // accepted with 5.
    const Row Rows[] = {
        {"speed_0", Record(0, 7, EVENPARITY, TWOSTOPBITS), comm::IE_BAUDRATE},
        {"speed_14400", Record(CBR_14400, 8, NOPARITY, ONESTOPBIT), comm::IE_BAUDRATE},
        {"speed_unknown_code", Record(0xFF1C, 8, NOPARITY, ONESTOPBIT), comm::IE_BAUDRATE},
        {"data_bits_0", Record(CBR_19200, 0, NOPARITY, ONESTOPBIT), comm::IE_BYTESIZE},
        {"data_bits_9", Record(CBR_19200, 9, NOPARITY, ONESTOPBIT), comm::IE_BYTESIZE},
        {"parity_7", Record(CBR_19200, 8, 7, ONESTOPBIT), comm::IE_DEFAULT},
        {"one_and_a_half_with_8_bits", Record(CBR_19200, 8, NOPARITY, ONE5STOPBITS), comm::IE_DEFAULT},
        {"same_xon_and_xoff", SameChars, comm::IE_DEFAULT},
    };
    ASSERT_EQ(OpenCom1(), 0);
    // Speed 4800, odd parity and CTS flow control occur in no refused row, so a setting applied by
    // halves would differ from this one.
    DCB Good = Record(4800, 8, ODDPARITY, ONESTOPBIT, DCB_FOUTXCTSFLOW);
    ASSERT_EQ(SetCommState(&Good), 0);
    const termios Before = Line.SlaveTermios();
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        EXPECT_EQ(SetCommState(&R.Dcb), R.Error);
        // Both sides are checked after every row: the terminal itself, and the record the driver
        // hands back.
        EXPECT_TRUE(SameTermios(Line.SlaveTermios(), Before));
        EXPECT_TRUE(SameBytes(State(0), Good));
    }
}

TEST_F(StateTest, RecordMustNameAnOpenDevice)
{
    DCB D = Record(CBR_9600, 8, NOPARITY, ONESTOPBIT);
    // A valid id whose port is closed gives IE_NOPEN; an id that belongs to no device gives
    // IE_BADID below. GetCommState makes no such difference and answers IE_NOPEN for -1 too.
    D.Id = 1; // COM2, not open
    EXPECT_EQ(SetCommState(&D), comm::IE_NOPEN);
    for (uint8_t Id : {uint8_t{5}, uint8_t{0x7F}, uint8_t{0xFF}}) {
        D.Id = Id;
        // The cast prints the id as a number; a uint8_t would be printed as a character.
        EXPECT_EQ(SetCommState(&D), comm::IE_BADID) << int(Id);
    }
    EXPECT_EQ(SetCommState(nullptr), comm::IE_DEFAULT);
    DCB Out{};
    EXPECT_EQ(GetCommState(0, &Out), comm::IE_NOPEN);
    EXPECT_EQ(GetCommState(-1, &Out), comm::IE_NOPEN);
    ASSERT_EQ(OpenCom1(), 0);
    // The port is open by now, so the null record is the only thing left to refuse.
    EXPECT_EQ(GetCommState(0, nullptr), comm::IE_DEFAULT);
}

} // namespace
} // namespace nuxkerm::testing
