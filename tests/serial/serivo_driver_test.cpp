// TSerivo against a recording driver: what it passes to each driver
// function, in which order, and what it makes of the answers.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fake_comm.h"
#include "serial/serivo.h"

namespace {

using nuxkerm::TComPort;
using nuxkerm::TSerivo;
using nuxkerm::testing::Fake;
namespace comm = nuxkerm::comm;
using Log = std::vector<std::string>;

class SerivoDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset must come first, because it would also wipe the OpenResults set on the next
        // line.
        nuxkerm::testing::ResetFake();
        // COM ids count from 0 and LPT ids from 0x80, so COM2 is 1 and LPT2 is 0x81 (129 in the
        // log).
        Fake().OpenResults = {{"COM1", 0}, {"COM2", 1}, {"LPT1", 0x80}, {"LPT2", 0x81}};
    }
    // Opens Port and forgets the calls that took.
    static void OpenQuietly(TSerivo &S, TComPort Port)
    {
        S.SetComPort(Port);
        // A failed ASSERT returns from this helper only; the test that called it runs on.
        ASSERT_TRUE(S.IsOpen());
        Fake().Log.clear();
        Fake().Applied.clear();
    }
};

TEST_F(SerivoDriver, OpenAsksForBothQueuesAndAppliesTheSettings)
{
    TSerivo S;
    S.SetComPortStr("LPT1");
    // 128 is id 0x80. 65302 is 0xFF16, a rate code rather than a plain number; on the real line
    // the constructor's settings show up as 9600 baud.
    EXPECT_EQ(Fake().Log, (Log{"OpenComm LPT1 1024 1024", "SetCommState 128 65302"}));
    EXPECT_EQ(S.CommId(), 0x80);
}

TEST_F(SerivoDriver, FailedOpenKeepsTheErrorCodeAndAppliesNothing)
{
    Fake().OpenResults["COM2"] = comm::IE_OPEN;
    TSerivo S;
    S.SetComPort(TComPort::cpCom2);
    EXPECT_EQ(Fake().Log, (Log{"OpenComm COM2 1024 1024"}));
    EXPECT_EQ(S.CommId(), comm::IE_OPEN);
    EXPECT_EQ(S.ComPort(), TComPort::cpCom2);

    S.SetBaudRate(2400); // ApplyState still hands the record over
    ASSERT_EQ(Fake().Applied.size(), 1u);
    // The record's Id holds 8 bits, so the negative error code is cut down: -2 is 0xFFFE, which
    // leaves 0xFE.
    EXPECT_EQ(Fake().Applied[0].Id, 0xFE); // low 8 bits of IE_OPEN
}

TEST_F(SerivoDriver, CloseCallsTheDriverOnlyForAnOpenPort)
{
    TSerivo S;
    OpenQuietly(S, TComPort::cpCom2);
    EXPECT_TRUE(S.Close());
    // With the port already closed this succeeds without a driver call, hence the single log
    // entry.
    EXPECT_TRUE(S.Close());
    EXPECT_EQ(Fake().Log, (Log{"CloseComm 1"}));
}

TEST_F(SerivoDriver, FailedCloseKeepsThePort)
{
    TSerivo S;
    OpenQuietly(S, TComPort::cpCom2);
    Fake().CloseResult = -1;
    EXPECT_FALSE(S.Close());
    EXPECT_TRUE(S.IsOpen());
    EXPECT_EQ(S.CommId(), 1);
    EXPECT_EQ(S.ComPort(), TComPort::cpCom2);
    // The port is still open here, so the destructor will close it again; this lets that close
    // succeed.
    Fake().CloseResult = 0;
}

TEST_F(SerivoDriver, SetDcbReopensWithTheOldSettingsThenAppliesTheNew)
{
    TSerivo S;
    OpenQuietly(S, TComPort::cpCom1);
    S.SetBaudRate(2400);
    Fake().Log.clear();

    DCB Settings{};
    // Id 1 names COM2 while COM1 is open, which forces the change of port.
    Settings.Id = 1;
    Settings.BaudRate = 19200;
    Settings.ByteSize = 7;
    S.SetDCB(Settings);
    // The open applies the settings held so far (2400) under the new id, and only then does the
    // new record go out (19200). Both steps are visible to the driver, so their order is part of
    // what is tested.
    EXPECT_EQ(Fake().Log, (Log{"CloseComm 0", "OpenComm COM2 1024 1024", "SetCommState 1 2400",
                               "SetCommState 1 19200"}));
    DCB Last = Fake().Applied.back();
    EXPECT_EQ(std::memcmp(&Last, &Settings, sizeof Settings), 0);
}

TEST_F(SerivoDriver, ReadStateTakesTheDriversRecordOnlyOnSuccess)
{
    TSerivo S;
    OpenQuietly(S, TComPort::cpCom1);
    DCB Before{};
    S.GetDCB(Before);

    Fake().GetStateResult = comm::IE_NOPEN;
    EXPECT_FALSE(S.ReadState());
    DCB After{};
    S.GetDCB(After);
    // On failure the fake fills the caller's record with 0xEE, so this fails if ReadState lets the
    // driver write straight into the component's own record.
    EXPECT_EQ(std::memcmp(&Before, &After, sizeof After), 0);

    Fake().GetStateResult = 0;
    std::memset(&Fake().DriverDcb, 0x5A, sizeof(DCB));
    // The fill also overwrote Id; 0 makes the record name COM1 again, the port that is open.
    Fake().DriverDcb.Id = 0;
    EXPECT_TRUE(S.ReadState());
    S.GetDCB(After);
    EXPECT_EQ(std::memcmp(&After, &Fake().DriverDcb, sizeof After), 0);
    EXPECT_EQ(Fake().Log, (Log{"GetCommState 0", "GetCommState 0"}));
}

TEST_F(SerivoDriver, EscapeMethodsSendTheirCodes)
{
    struct Case {
        const char *Name;
        // A member pointer lets one loop drive all the methods, which share the signature bool().
        bool (TSerivo::*Method)();
        int16_t Code;
    };
    const Case Cases[] = {
        {"SetXOff", &TSerivo::SetXOff, 1}, {"SetXOn", &TSerivo::SetXOn, 2},
        {"SetRTS", &TSerivo::SetRTS, 3},   {"ClearRTS", &TSerivo::ClearRTS, 4},
        {"SetDTR", &TSerivo::SetDTR, 5},   {"ClearDTR", &TSerivo::ClearDTR, 6},
        {"ResetLpt", &TSerivo::ResetLpt, 7},
    };
    TSerivo S;
    OpenQuietly(S, TComPort::cpCom2);
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Only 0 counts as success. The 1 shows that a positive answer is a failure too, not just
        // a negative one.
        for (const int32_t Result : {0, -1, 1}) {
            Fake().Log.clear();
            Fake().EscapeResult = Result;
            EXPECT_EQ((S.*C.Method)(), Result == 0) << "driver result " << Result;
            EXPECT_EQ(Fake().Log, (Log{"EscapeCommFunction 1 " + std::to_string(C.Code)}));
        }
    }
    Fake().EscapeResult = 0x12345678;
    // Cut to 16 bits the answer would be 0x5678, so this shows that Escape keeps all 32.
    EXPECT_EQ(S.Escape(42), 0x12345678); // passed through whole
}

TEST_F(SerivoDriver, HighestPortNumbers)
{
    struct Case {
        const char *Name;
        bool Lpt;
        int32_t Result;
        int16_t Expected;
    };
    // The answer is cut to its low 16 bits, a negative one becomes 0, and for LPT the 0x80 base is
    // taken off. So 0x10085 becomes 0x85 and then 5, while 0x10002 for COM is simply 2.
    const Case Cases[] = {
        {"max_lpt_two_ports", true, 0x81, 1},
        {"max_lpt_one_port", true, 0x80, 0},
        {"max_lpt_error", true, -1, 0},
        {"max_lpt_low_16_bits", true, 0x10085, 5},
        {"max_com_four_ports", false, 3, 3},
        {"max_com_error", false, comm::IE_HARDWARE, 0},
        {"max_com_low_16_bits", false, 0x10002, 2},
    };
    TSerivo S;
    OpenQuietly(S, TComPort::cpCom1);
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        Fake().Log.clear();
        Fake().EscapeResult = C.Result;
        EXPECT_EQ(C.Lpt ? S.MaxLpt() : S.MaxComm(), C.Expected);
        EXPECT_EQ(Fake().Log, (Log{std::string("EscapeCommFunction 0 ") + (C.Lpt ? "8" : "9")}));
    }
}

TEST_F(SerivoDriver, ReadAndWritePassTheDriversCountUnchanged)
{
    TSerivo Closed;
    std::array<char, 8> Buf{};
    Fake().ReadResult = comm::IE_NOPEN;
    EXPECT_EQ(Closed.Read(Buf.data(), 8), comm::IE_NOPEN);
    // -1 is the id of a component that has not opened a port.
    EXPECT_EQ(Fake().Log, (Log{"ReadComm -1 8"})); // not guarded: the driver judges

    TSerivo S;
    OpenQuietly(S, TComPort::cpLpt2);
    Fake().ReadResult = -5; // five bytes delivered, an error pending
    // The sign must survive, since the caller needs it both to learn of the error and to recover
    // the count of 5.
    EXPECT_EQ(S.Read(Buf.data(), 8), -5);
    EXPECT_EQ(Fake().LastBuffer, Buf.data());
    Fake().WriteResult = 3;
    EXPECT_EQ(S.Write("abcdef", 6), 3);
    EXPECT_EQ(Fake().Log, (Log{"ReadComm 129 8", "WriteComm 129 6"}));
}

TEST_F(SerivoDriver, ClearErrorFetchesTheStatus)
{
    TSerivo S;
    OpenQuietly(S, TComPort::cpCom1);
    Fake().Stat = {0x08, 300, 12};
    EXPECT_TRUE(S.ClearError());
    const comm::COMSTAT Stat = S.Stat(); // packed: compared by value
    // gtest takes its arguments by reference, which cannot bind to packed 16-bit fields, so they
    // are copied out first.
    const uint16_t InQueue = Stat.cbInQue, OutQueue = Stat.cbOutQue;
    EXPECT_EQ(Stat.Status, 0x08);
    EXPECT_EQ(InQueue, 300);
    EXPECT_EQ(OutQueue, 12);

    Fake().ErrorFlags = comm::CE_RXOVER | comm::CE_FRAME;
    // ClearError is true only when the driver reports no error flags at all.
    EXPECT_FALSE(S.ClearError());
}

TEST_F(SerivoDriver, EnableNotificationNamesTheComponent)
{
    TSerivo S;
    OpenQuietly(S, TComPort::cpCom2);
    EXPECT_TRUE(S.EnableNotification(1024, -1));
    // The component passes itself as the receiver, so notifications go to its own event handling.
    EXPECT_EQ(Fake().NotifyWindow, &S);
    Fake().EnableResult = false;
    EXPECT_FALSE(S.EnableNotification(64, 16));
    EXPECT_EQ(Fake().Log,
              (Log{"EnableCommNotification 1 1024 -1", "EnableCommNotification 1 64 16"}));
}

TEST_F(SerivoDriver, DestructorClosesAPortLeftOpen)
{
    {
        // The inner block ends the component's life before the log is checked. OpenQuietly emptied
        // the log, so what is left can only come from the destructor.
        TSerivo S;
        OpenQuietly(S, TComPort::cpCom2);
    }
    EXPECT_EQ(Fake().Log, (Log{"CloseComm 1"}));
}

} // namespace
