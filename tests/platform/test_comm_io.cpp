// Reading, writing, the error state and the escape functions on a real
// pseudo-terminal.
#include "comm_fixture.h"

#include <poll.h>

#include <chrono>
#include <string>

#include "comm/io.h"

namespace nuxkerm::testing {
namespace {

using namespace std::chrono_literals;
using comm::EscapeCommFunction;
using comm::ReadComm;
using comm::WriteComm;
using Steady = std::chrono::steady_clock;

class IoTest : public CommTest {
protected:
    // Each test begins with port id 0 open.
    void SetUp() override { ASSERT_EQ(OpenCom1(), 0); }

    // Changes the current state instead of building a new one, so fields not named here, such as
    // the XON and XOFF characters, keep their values. Flags are replaced as a whole: leaving out
    // the argument clears them all.
    void Apply(uint16_t Baud, uint8_t Size, uint8_t Parity, uint16_t Flags = 0)
    {
        DCB D = State(0);
        D.BaudRate = Baud;
        D.ByteSize = Size;
        D.Parity = Parity;
        D.StopBits = ONESTOPBIT;
        D.Flags = Flags;
        ASSERT_EQ(comm::SetCommState(&D), 0);
    }

    // Waits until the driver's side of the line has Count bytes waiting.
    void WaitForInput(size_t Count)
    {
        // Sleeps a millisecond between looks at the queue. Each look goes through the error call,
        // which also clears pending error bits, so a test cannot check afterwards for errors
        // raised during the wait. FAIL leaves only this helper; the calling test runs on.
        const auto Deadline = Steady::now() + 2s;
        comm::COMSTAT Stat{};
        while (Steady::now() < Deadline) {
            Errors(0, &Stat);
            if (Stat.cbInQue >= Count)
                return;
            ::poll(nullptr, 0, 1);
        }
        FAIL() << "input did not arrive";
    }
};

// An empty port is no error: the result is 0 and no error bit is set.
TEST_F(IoTest, ReadNeverBlocks)
{
    char Buf[64];
    const auto Start = Steady::now();
    EXPECT_EQ(ReadComm(0, Buf, sizeof Buf), 0);
    EXPECT_LT(Steady::now() - Start, 100ms);
    EXPECT_EQ(Errors(0), 0);
}

// The string needs its explicit length because it contains a NUL. The count of 16 covers the 15
// characters written out and the literal's own terminating NUL.
TEST_F(IoTest, BytesPassUnchangedInRawMode)
{
    // Every byte a terminal might treat as special: CR, LF, ^C, XON, XOFF,
    // ^D, ^Z, DEL, NUL and 0xFF.
    const std::string Special("\r\n\x03\x11\x13\x04\x1a\x7f\x00\xff\x80 end", 16);
    Line.Send(Special);
    EXPECT_EQ(ReadAll(0, Special.size(), 2s), Special);
    EXPECT_EQ(Errors(0), 0);
}

TEST_F(IoTest, ReadTakesNoMoreThanAskedAndLeavesTheRest)
{
    Line.Send("0123456789abcdef");
    // ReadComm returns what is there without waiting, so all 16 bytes must have arrived before a
    // read of 10 can be expected to give exactly 10.
    WaitForInput(16);
    char Buf[32] = {};
    ASSERT_EQ(ReadComm(0, Buf, 10), 10);
    EXPECT_EQ(std::string(Buf, 10), "0123456789");
    EXPECT_EQ(ReadAll(0, 6, 1s), "abcdef");
    // A zero count and a null buffer both give 0, not a negative result.
    EXPECT_EQ(ReadComm(0, Buf, 0), 0);
    EXPECT_EQ(ReadComm(0, nullptr, 5), 0);
}

// A pseudo-terminal passes all eight bits whatever the character size, so the driver has to strip
// them: 0xC1 becomes 0x41, 0xE2 becomes 0x62, and 0x43 stays.
TEST_F(IoTest, ShortCharactersAreStrippedEvenOnAPseudoTerminal)
{
    Apply(CBR_9600, 7, NOPARITY);
    Line.Send("\xc1\xe2\x43");
    EXPECT_EQ(ReadAll(0, 3, 2s), "\x41\x62\x43");
}

// With parity checking the terminal doubles a real 0xFF; the caller must
// see it once, and no error.
TEST_F(IoTest, ParityCheckingDeliversRealFfOnce)
{
    Apply(CBR_9600, 8, EVENPARITY, DCB_FPARITY);
    Line.Send("a\xff\xff\xff" "b");
    EXPECT_EQ(ReadAll(0, 5, 2s), "a\xff\xff\xff" "b");
    EXPECT_EQ(Errors(0), 0);
}

TEST_F(IoTest, WriteOf4KArrivesWhole)
{
    // Multiplying by 7 runs through all 256 byte values in each block of 256, and I / 256 shifts
    // every block by one: Data[0] is 0 and Data[256] is 1. A lost, repeated or swapped block
    // therefore shows.
    std::string Data(4096, '\0');
    for (size_t I = 0; I < Data.size(); ++I)
        Data[I] = static_cast<char>(I * 7 + I / 256);
    EXPECT_EQ(WriteComm(0, Data.data(), static_cast<int16_t>(Data.size())), 4096);
    EXPECT_EQ(Line.Receive(Data.size(), 2s), Data);
    EXPECT_EQ(Errors(0), 0);
}

// Output held (as by the peer's XOFF) gives up at the deadline instead of
// hanging, and says so.
TEST_F(IoTest, HeldOutputGivesUpAtTheDeadline)
{
    // The deadline includes the line time of the data. At 921600 bps 30000 bytes take 326 ms,
    // which with the 30 ms of slack stays below the one second allowed; at 9600 bps they would
    // take over 31 s.
    Apply(NUXKERM_CBR_921600, 8, NOPARITY);
    const uint32_t Slack = comm::detail::OutputSlackMs();
    // The slack is shared by all ports and tests, so the old value is put back as soon as the
    // write returns. The OutputDeadline test relies on finding 2000.
    comm::detail::SetOutputSlackMs(30);
    ASSERT_EQ(EscapeCommFunction(0, comm::SETXOFF), 0);
    comm::COMSTAT Stat{};
    Errors(0, &Stat);
    EXPECT_EQ(Stat.Status & 0x08, 0x08) << "XOFF hold";

    // More than the terminal buffers, so that the write must wait.
    const std::string Data(30000, 'x');
    const auto Start = Steady::now();
    const int16_t Result = WriteComm(0, Data.data(), static_cast<int16_t>(Data.size()));
    const auto Took = Steady::now() - Start;
    comm::detail::SetOutputSlackMs(Slack);
    // The negated result is the number of bytes the terminal accepted before the deadline.
    EXPECT_LE(Result, 0) << "an incomplete write is reported as an error";
    EXPECT_LT(-Result, 30000);
    EXPECT_LT(Took, 1s);
    EXPECT_EQ(Errors(0) & comm::CE_TXFULL, comm::CE_TXFULL);

    // Ending the hold releases the accepted bytes, and the peer must receive as many as the write
    // reported.
    ASSERT_EQ(EscapeCommFunction(0, comm::SETXON), 0);
    EXPECT_EQ(Line.Receive(static_cast<size_t>(-Result), 2s).size(), static_cast<size_t>(-Result));
}

// A character counts as ten bits: 960 at 9600 bps take 1000 ms. One at 115200 bps takes 0.087 ms
// and rounds up to 1; 32767 at 110 bps take 2978818.2 ms and round up to 2978819.
TEST(OutputDeadline, LineTimePlusSlack)
{
    const uint32_t Slack = comm::detail::OutputSlackMs();
    EXPECT_EQ(Slack, 2000u);
    EXPECT_EQ(comm::detail::OutputDeadlineMs(960, 9600), 1000u + Slack);
    EXPECT_EQ(comm::detail::OutputDeadlineMs(1, 115200), 1u + Slack) << "rounded up";
    EXPECT_EQ(comm::detail::OutputDeadlineMs(96, 0), 100u + Slack) << "unknown speed counts as 9600";
    EXPECT_EQ(comm::detail::OutputDeadlineMs(32767, 110), 2978819u + Slack);
}

TEST_F(IoTest, CommErrorCountsTheQueues)
{
    Line.Send(std::string(37, 'q'));
    WaitForInput(37);
    // Filled with a pattern first, so that a field the call fails to write does not pass for a
    // zero.
    comm::COMSTAT Stat{0xAA, 0xAAAA, 0xAAAA};
    EXPECT_EQ(Errors(0, &Stat), 0);
    EXPECT_EQ(uint16_t{Stat.cbInQue}, 37); // packed fields: by value
    EXPECT_EQ(uint16_t{Stat.cbOutQue}, 0);
    EXPECT_EQ(Stat.Status, 0);
    EXPECT_EQ(comm::GetCommError(0, nullptr), 0) << "the status may be left out";
}

TEST_F(IoTest, HangUpIsAnError)
{
    Line.HangUp(); // a pseudo-terminal's hang-up also discards its input
    char Buf[16];
    // A read on a dead line gives 0, just like an empty port; only the error state tells the two
    // apart. Clearing it does not hide the hang-up, since the next read sets CE_IOE again.
    EXPECT_EQ(ReadComm(0, Buf, sizeof Buf), 0);
    EXPECT_EQ(Errors(0), comm::CE_IOE);
    EXPECT_EQ(Errors(0), 0) << "GetCommError cleared it";
    EXPECT_EQ(ReadComm(0, Buf, sizeof Buf), 0);
    EXPECT_EQ(Errors(0), comm::CE_IOE) << "the line is still gone";
    EXPECT_LE(WriteComm(0, "x", 1), 0);
    EXPECT_EQ(Errors(0) & comm::CE_IOE, comm::CE_IOE);
    EXPECT_EQ(comm::CloseComm(0), 0);
}

TEST_F(IoTest, PortsNotOpenFail)
{
    char Buf[4];
    // Id 1 is a valid number, below the maximum of 3, but was not opened. Even GETMAXCOM, which
    // asks nothing of the line, needs an open port.
    for (int16_t Id : {int16_t{-1}, int16_t{comm::IE_BADID}, int16_t{1}, int16_t{0x81}}) {
        SCOPED_TRACE(Id);
        EXPECT_LT(ReadComm(Id, Buf, sizeof Buf), 0);
        EXPECT_LT(WriteComm(Id, "ab", 2), 0);
        EXPECT_LT(comm::GetCommError(Id, nullptr), 0);
        EXPECT_LT(EscapeCommFunction(Id, comm::GETMAXCOM), 0);
        EXPECT_FALSE(comm::EnableCommNotification(Id, nullptr, 1024, -1));
    }
}

// The rows run in order on one port, with SETXON after SETXOFF so that output is not left held. A
// pseudo-terminal has no modem lines, hence -1 for the DTR and RTS functions.
TEST_F(IoTest, EscapeFunctions)
{
    const struct {
        const char *Name;
        int16_t Function;
        int32_t Result;
    } Rows[] = {
        {"getmaxcom", comm::GETMAXCOM, 3},
        {"getmaxlpt", comm::GETMAXLPT, 0x81},
        {"resetdev_on_com", comm::RESETDEV, 0},
        {"setxoff", comm::SETXOFF, 0},
        {"setxon", comm::SETXON, 0},
        {"setdtr_without_lines", comm::SETDTR, -1},
        {"clrdtr_without_lines", comm::CLRDTR, -1},
        {"setrts_without_lines", comm::SETRTS, -1},
        {"clrrts_without_lines", comm::CLRRTS, -1},
        {"unknown_0", 0, -1},
        {"unknown_10", 10, -1},
    };
    for (const auto &R : Rows)
        EXPECT_EQ(EscapeCommFunction(0, R.Function), R.Result) << R.Name;
}

} // namespace
} // namespace nuxkerm::testing
