// TSerivo's own rules: defaults, property reads and writes, which port it
// opens and closes, SetDCB and GetDCB, and how it turns the driver's
// notification into events.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/report.h"
#include "comm/comm.h"
#include "comm/commnotify.h"
#include "port_fixture.h"
#include "serial/serivo.h"

namespace {

using nuxkerm::TComPort;
using nuxkerm::TSerivo;
namespace comm = nuxkerm::comm;

using Bytes = std::array<uint8_t, sizeof(DCB)>;

// Turns the record into a byte array, which compares with ==, so one EXPECT_EQ covers every byte
// of the record and not just the fields a test thinks to name.
Bytes ImageOf(const DCB &D)
{
    Bytes B{};
    std::memcpy(B.data(), &D, sizeof D);
    return B;
}

// D starts zeroed, so a byte that GetDCB left alone would read as 0 rather than as stack garbage
// and the comparisons stay repeatable.
DCB DcbOf(const TSerivo &S)
{
    DCB D{};
    S.GetDCB(D);
    return D;
}

// Every byte differs, so that a field lost or moved on the way shows.
DCB DistinctDcb(uint8_t Id)
{
    Bytes B{};
    for (size_t I = 0; I < B.size(); ++I)
        B[I] = static_cast<uint8_t>(0x30 + I);
    DCB D;
    // Copying the pattern over the whole record reaches every byte without naming a field. Id is
    // set afterwards because it selects a port and so can't be left to the pattern.
    std::memcpy(&D, B.data(), sizeof D);
    D.Id = Id;
    return D;
}

// The record with its Id replaced, for comparing everything but the Id.
Bytes ImageWithId(DCB D, uint8_t Id)
{
    // D is a by-value copy, so the caller's record keeps its own Id and can be used again.
    D.Id = Id;
    return ImageOf(D);
}

// Tests that open a port run on this fixture. The SerivoNew and SerivoNotify suites are plain
// TESTs, as no port gets opened in them.
class Serivo : public nuxkerm::testing::PortFixture {};

// ---- a new component --------------------------------------------------

TEST(SerivoNew, DefaultsAndEveryPortOperationFails)
{
    TSerivo S;
    EXPECT_EQ(S.ComPort(), TComPort::cpNone);
    EXPECT_EQ(S.ComPortStr(), "ERR");
    EXPECT_EQ(S.BaudRate(), 65302); // CBR_9600, untranslated
    EXPECT_EQ(S.DataBits(), 8);
    EXPECT_EQ(S.Parity(), 0);
    EXPECT_EQ(S.StopBits(), 0);
    EXPECT_EQ(S.CommId(), -1);
    EXPECT_FALSE(S.OnReceive());
    EXPECT_FALSE(S.OnTransmit());
    EXPECT_FALSE(S.OnCommEvent());

    // Byte 0 is the Id, 0 on a new component. Bytes 1 and 2 are the baud rate, low byte first:
    // 0x16 + 0xFF * 256 = 65302, the value BaudRate() returned above. Byte 3 is the data bits.
    // Everything else, parity and stop bits included, must be 0.
    Bytes Expected{};
    Expected[1] = 0x16;
    Expected[2] = 0xFF;
    Expected[3] = 8;
    EXPECT_EQ(ImageOf(DcbOf(S)), Expected);

    // Close succeeds with nothing open, whereas the operations after it report failure, each in
    // its own way: false, a negative number or 0.
    EXPECT_TRUE(S.Close());
    EXPECT_FALSE(S.ReadState());
    EXPECT_FALSE(S.ClearError());
    EXPECT_FALSE(S.EnableNotification(1024, -1));
    EXPECT_EQ(S.Escape(comm::SETDTR), -1);
    EXPECT_EQ(S.MaxComm(), 0);
    EXPECT_EQ(S.MaxLpt(), 0);
    // The seven methods share one signature, so a table of member pointers covers them. The name
    // beside each pointer tells which one failed.
    const std::array<std::pair<const char *, bool (TSerivo::*)()>, 7> Escapes{{
        {"SetXOff", &TSerivo::SetXOff},   {"SetXOn", &TSerivo::SetXOn},
        {"SetRTS", &TSerivo::SetRTS},     {"ClearRTS", &TSerivo::ClearRTS},
        {"SetDTR", &TSerivo::SetDTR},     {"ClearDTR", &TSerivo::ClearDTR},
        {"ResetLpt", &TSerivo::ResetLpt},
    }};
    for (const auto &[Name, Method] : Escapes)
        EXPECT_FALSE((S.*Method)()) << Name;
    char Buf[4] = {};
    EXPECT_LT(S.Read(Buf, sizeof Buf), 0); // the driver gets the negative id
    EXPECT_LT(S.Write("x", 1), 0);

    EXPECT_EQ(ImageOf(DcbOf(S)), Expected); // nothing above touched it
}

// The rate lives in 16 bits, and a read starts from those bits, not from the number once written.
// Only CBR_38400 and CBR_19200 come back as plain rates; the other codes come back as they are.
TEST(SerivoNew, BaudRateReadsTranslateOnlyTwoCodes)
{
    struct Case {
        const char *Name;
        bool ViaDcb; // held in a DCB given to SetDCB, else written to BaudRate
        int32_t Value;
        int32_t Reads;
        uint16_t Stored;
    };
    // Worked example: 115200 is 0x1C200, the field keeps 0xC200, and the read gives 115200 - 65536
    // = 49664. Likewise -1 becomes 0xFFFF and reads as 65535, not as a negative rate.
    const Case Cases[] = {
        {"written_38400_reads_38400", false, 38400, 38400, 38400},
        {"written_19200_stored_plain", false, 19200, 19200, 19200},
        {"written_above_65535_keeps_low_16_bits", false, 115200, 49664, 0xC200},
        {"written_negative_keeps_low_16_bits", false, -1, 65535, 0xFFFF},
        {"dcb_cbr_38400_reads_38400", true, CBR_38400, 38400, CBR_38400},
        {"dcb_cbr_19200_reads_19200", true, CBR_19200, 19200, CBR_19200},
        {"dcb_cbr_9600_reads_raw", true, CBR_9600, 65302, CBR_9600},
        {"dcb_cbr_14400_reads_raw", true, CBR_14400, 65303, CBR_14400},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        TSerivo S;
        if (C.ViaDcb) {
            DCB D{};
            D.Id = 5; // no such port: nothing is opened
            D.BaudRate = static_cast<uint16_t>(C.Value);
            S.SetDCB(D);
        } else {
            S.SetBaudRate(C.Value);
        }
        EXPECT_EQ(S.BaudRate(), C.Reads);
        // GetDCB hands out the stored code even where BaudRate() translates it: with CBR_19200
        // held, the property reads 19200 while the record still carries CBR_19200.
        const uint16_t Stored = DcbOf(S).BaudRate; // packed: no reference to it
        EXPECT_EQ(Stored, C.Stored);
    }
}

TEST(SerivoNew, LineSettingWritesAreStoredUnchecked)
{
    TSerivo S;
    // Three different values, so a setter that wrote to a neighbouring field would show up both in
    // the getters and in the record read below.
    S.SetParity(9);
    S.SetDataBits(0);
    S.SetStopBits(7);
    EXPECT_EQ(S.Parity(), 9);
    EXPECT_EQ(S.DataBits(), 0);
    EXPECT_EQ(S.StopBits(), 7);
    const DCB D = DcbOf(S);
    EXPECT_EQ(D.Parity, 9);
    EXPECT_EQ(D.ByteSize, 0);
    EXPECT_EQ(D.StopBits, 7);
    EXPECT_EQ(D.Id, 0xFF); // ApplyState ran with no port: low 8 bits of -1
}

TEST(SerivoNew, PortTableNamesEveryPort)
{
    const std::array<std::pair<TComPort, const char *>, 7> Rows{{
        {TComPort::cpNone, "ERR"},
        {TComPort::cpCom1, "COM1"},
        {TComPort::cpCom2, "COM2"},
        {TComPort::cpCom3, "COM3"},
        {TComPort::cpCom4, "COM4"},
        {TComPort::cpLpt1, "LPT1"},
        {TComPort::cpLpt2, "LPT2"},
    }};
    for (const auto &[Port, Name] : Rows)
        EXPECT_STREQ(nuxkerm::PortName(Port), Name);
    // A value that belongs to no port gets the same text as cpNone, so the result can be used as a
    // string without a check.
    EXPECT_STREQ(nuxkerm::PortName(static_cast<TComPort>(7)), "ERR");
}

// ---- opening and closing ports -----------------------------------------

TEST_F(Serivo, ComPortStrMatchesExactNamesOnly)
{
    // An unknown name leaves the selection as it was: none on this new component, COM1 on the open
    // one below.
    TSerivo Fresh;
    Fresh.SetComPortStr("com1");
    EXPECT_EQ(Fresh.ComPort(), TComPort::cpNone);
    EXPECT_FALSE(Fresh.IsOpen());

    TSerivo S;
    S.SetComPortStr("COM1");
    ASSERT_TRUE(S.IsOpen());
    EXPECT_EQ(S.ComPort(), TComPort::cpCom1);
    EXPECT_EQ(S.ComPortStr(), "COM1");
    EXPECT_EQ(S.CommId(), 0);

    // "ERR" is what ComPortStr returns with no port selected, yet writing it back does not close
    // the port. The last entry is five characters long, with a null at its end; a comparison that
    // stopped at the null would take it for COM2 and switch ports.
    const std::string Unknown[] = {"com1", "COM1 ", " COM1", "Com2", "COM", "COM5", "LPT3",
                                   "ERR", "", std::string("COM2\0", 5)};
    for (const auto &Name : Unknown) {
        SCOPED_TRACE("name \"" + Name + "\"");
        S.SetComPortStr(Name);
        EXPECT_TRUE(S.IsOpen());
        EXPECT_EQ(S.ComPort(), TComPort::cpCom1);
        EXPECT_EQ(S.CommId(), 0);
    }
}

TEST_F(Serivo, PortThatCannotBeOpenedStaysSelected)
{
    TSerivo S;
    S.SetComPort(TComPort::cpCom1);
    ASSERT_TRUE(S.IsOpen());

    // ComPort tells what was selected, not what is open, so after a failed open only IsOpen and
    // the negative CommId show that there is no device behind the name.
    S.SetComPort(TComPort::cpCom3); // its device does not exist
    EXPECT_EQ(S.ComPort(), TComPort::cpCom3);
    EXPECT_EQ(S.ComPortStr(), "COM3");
    EXPECT_FALSE(S.IsOpen());
    EXPECT_LT(S.CommId(), 0);
    EXPECT_FALSE(S.ReadState());

    TSerivo Other; // COM1 was given up before the failed open
    Other.SetComPort(TComPort::cpCom1);
    EXPECT_TRUE(Other.IsOpen());
}

TEST_F(Serivo, WritingNoneClosesThePort)
{
    TSerivo S;
    S.SetComPort(TComPort::cpCom2);
    ASSERT_TRUE(S.IsOpen());
    // Device ids count from 0, one below the number in the name: COM1 is 0 and COM2 is 1.
    EXPECT_EQ(S.CommId(), 1);

    S.SetComPort(TComPort::cpNone);
    EXPECT_FALSE(S.IsOpen());
    EXPECT_EQ(S.ComPort(), TComPort::cpNone);
    EXPECT_EQ(S.ComPortStr(), "ERR");

    // The driver refuses a second opener, so Other getting COM2 proves that S gave it back and did
    // not merely forget it.
    TSerivo Other;
    Other.SetComPort(TComPort::cpCom2);
    EXPECT_TRUE(Other.IsOpen());
}

TEST_F(Serivo, WritingTheOpenPortAgainReopensIt)
{
    TSerivo S;
    S.SetComPort(TComPort::cpCom1);
    ASSERT_TRUE(S.IsOpen());
    {
        // The driver refuses a second opener, so the reopen below can only
        // succeed when the component closes the port first.
        TSerivo Other;
        Other.SetComPort(TComPort::cpCom1);
        ASSERT_FALSE(Other.IsOpen());
        EXPECT_EQ(Other.ComPort(), TComPort::cpCom1);
    }
    S.SetComPort(TComPort::cpCom1);
    EXPECT_TRUE(S.IsOpen());
    EXPECT_EQ(S.CommId(), 0);
    EXPECT_EQ(S.ComPort(), TComPort::cpCom1);
}

TEST_F(Serivo, SetDcbOpensThePortItsIdSelects)
{
    // 0x81 is the device id of LPT2. S has no port yet, so the Id in the record is the only thing
    // that can have chosen one.
    const DCB Settings = DistinctDcb(0x81);
    TSerivo S;
    S.SetDCB(Settings);
    ASSERT_TRUE(S.IsOpen());
    EXPECT_EQ(S.ComPort(), TComPort::cpLpt2);
    EXPECT_EQ(S.CommId(), 0x81);
    // The driver's id of LPT2 in Id, the caller's bytes everywhere else.
    EXPECT_EQ(ImageOf(DcbOf(S)), ImageWithId(Settings, 0x81));
}

TEST_F(Serivo, SetDcbWithUnknownIdOnNewComponentOpensNothing)
{
    const DCB Settings = DistinctDcb(5);
    TSerivo S;
    S.SetDCB(Settings);
    EXPECT_FALSE(S.IsOpen());
    EXPECT_LT(S.CommId(), 0);
    EXPECT_EQ(S.ComPort(), TComPort::cpNone);
    // The failed open replaces the caller's 5 with the low 8 bits of the negative CommId; -1, for
    // instance, would give 0xFF. It is computed from CommId so that the test does not depend on
    // which error the driver returns. The remaining bytes are kept although nothing opened.
    const auto FailedOpenId = static_cast<uint8_t>(S.CommId() & 0xFF);
    EXPECT_EQ(ImageOf(DcbOf(S)), ImageWithId(Settings, FailedOpenId));
}

TEST_F(Serivo, SetDcbWithUnknownIdReopensThePortHeld)
{
    TSerivo S;
    S.SetComPort(TComPort::cpCom2);
    ASSERT_TRUE(S.IsOpen());

    DCB Settings{};
    // 0x42 selects no port, so the port already selected stays in use with the new settings, and
    // the Id read back is COM2's 1, not 0x42.
    Settings.Id = 0x42;
    Settings.BaudRate = 19200;
    Settings.ByteSize = 8;
    S.SetDCB(Settings);
    EXPECT_TRUE(S.IsOpen());
    EXPECT_EQ(S.ComPort(), TComPort::cpCom2);
    EXPECT_EQ(DcbOf(S).Id, 1);
    EXPECT_EQ(S.BaudRate(), 19200);
}

TEST_F(Serivo, CloseTwiceAndTheClosedPortsIdRemains)
{
    TSerivo S;
    S.SetComPort(TComPort::cpCom2);
    ASSERT_TRUE(S.IsOpen());

    // Close resets CommId and ComPort but not the Id in the stored record. Whether a port is open
    // must therefore be asked of IsOpen or CommId, not read from GetDCB.
    EXPECT_TRUE(S.Close());
    EXPECT_FALSE(S.IsOpen());
    EXPECT_EQ(S.CommId(), -1);
    EXPECT_EQ(S.ComPort(), TComPort::cpNone);
    EXPECT_TRUE(S.Close());
    EXPECT_EQ(DcbOf(S).Id, 1); // still names COM2

    TSerivo Other;
    Other.SetComPort(TComPort::cpCom2);
    EXPECT_TRUE(Other.IsOpen());
}

TEST_F(Serivo, DestroyingAnOpenComponentFreesItsPort)
{
    {
        TSerivo S;
        S.SetComPort(TComPort::cpCom1);
        ASSERT_TRUE(S.IsOpen());
        // With notification switched on, the destructor has to give up a port that is still in
        // full use, without a Close from the owner.
        ASSERT_TRUE(S.EnableNotification(1024, -1));
    }
    TSerivo Other;
    Other.SetComPort(TComPort::cpCom1);
    EXPECT_TRUE(Other.IsOpen());
}

// ---- notifications -------------------------------------------------------

struct Raised {
    int Receive = 0;
    int Transmit = 0;
    int CommEvent = 0;
    const TSerivo *Sender = nullptr;
};

// The handlers hold R by reference, so R must live until the last notification they can get, or
// Count must be called again with a new R, as the table test does for each case.
void Count(TSerivo &S, Raised &R)
{
    S.SetOnReceive([&R](TSerivo *Sender) { ++R.Receive, R.Sender = Sender; });
    S.SetOnTransmit([&R](TSerivo *Sender) { ++R.Transmit, R.Sender = Sender; });
    S.SetOnCommEvent([&R](TSerivo *Sender) { ++R.CommEvent, R.Sender = Sender; });
}

// A notification counts only if wParam equals the component's own device id. The events are then
// picked by flag bits in the low word of lParam, so 0x7FFF0000 | CN_RECEIVE acts just like
// CN_RECEIVE, and several bits raise several events from one call.
TEST_F(Serivo, WmCommNotifyFiltersByDeviceIdAndFlags)
{
    struct Case {
        const char *Name;
        uint16_t wParam;
        int32_t lParam;
        int Receive, Transmit, CommEvent;
    };
    // The component holds COM2, device id 1.
    const Case Cases[] = {
        {"other_device_id", 0, comm::CN_RECEIVE, 0, 0, 0},
        {"lpt_device_id", 0x81, comm::CN_RECEIVE, 0, 0, 0},
        {"receive", 1, comm::CN_RECEIVE, 1, 0, 0},
        {"high_word_ignored", 1, 0x7FFF0000 | comm::CN_RECEIVE, 1, 0, 0},
        {"transmit", 1, comm::CN_TRANSMIT, 0, 1, 0},
        {"comm_event", 1, comm::CN_EVENT, 0, 0, 1},
        {"no_flags", 1, 0, 0, 0, 0},
        {"unknown_flag", 1, 0x0008, 0, 0, 0},
        {"several_flags_raise_each", 1, comm::CN_RECEIVE | comm::CN_TRANSMIT | comm::CN_EVENT, 1, 1, 1},
    };
    TSerivo S;
    S.SetComPort(TComPort::cpCom2);
    ASSERT_EQ(S.CommId(), 1);
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        Raised R;
        Count(S, R);
        S.WMCommNotify(C.wParam, C.lParam);
        EXPECT_EQ(R.Receive, C.Receive);
        EXPECT_EQ(R.Transmit, C.Transmit);
        EXPECT_EQ(R.CommEvent, C.CommEvent);
        // Sender stays null when nothing was raised, so it is checked only for cases that expect
        // an event.
        if (C.Receive + C.Transmit + C.CommEvent > 0) {
            EXPECT_EQ(R.Sender, &S);
        }
    }
}

TEST(SerivoNotify, ClosedComponentIgnoresEveryDeviceId)
{
    TSerivo S;
    Raised R;
    Count(S, R);
    // A closed component's CommId is -1, whose low 16 bits are 0xFFFF and low 8 bits 0xFF. Both
    // are tried because a comparison on narrowed ids would take them for a match.
    for (const uint16_t Id : {uint16_t{0}, uint16_t{1}, uint16_t{0x81}, uint16_t{0xFF}, uint16_t{0xFFFF}})
        S.WMCommNotify(Id, comm::CN_RECEIVE | comm::CN_TRANSMIT | comm::CN_EVENT);
    EXPECT_EQ(R.Receive + R.Transmit + R.CommEvent, 0);
}

TEST_F(Serivo, EmptyEventsAreSkipped)
{
    TSerivo S;
    S.SetComPort(TComPort::cpCom1);
    ASSERT_EQ(S.CommId(), 0);
    // No handler is set yet, so all three flags must pass without a call.
    S.WMCommNotify(0, comm::CN_RECEIVE | comm::CN_TRANSMIT | comm::CN_EVENT);

    int Transmit = 0;
    S.SetOnTransmit([&](TSerivo *) { ++Transmit; });
    // The receive event has no handler here; skipping it must not keep the transmit event in the
    // same word from being raised.
    S.WMCommNotify(0, comm::CN_RECEIVE | comm::CN_TRANSMIT);
    EXPECT_EQ(Transmit, 1);
}

TEST_F(Serivo, HandlerThatClosesThePortEndsTheWord)
{
    TSerivo S;
    S.SetComPort(TComPort::cpCom1);
    ASSERT_EQ(S.CommId(), 0);
    Raised R;
    Count(S, R);
    // Takes the place of the receive handler that Count set. Receive is raised before the other
    // two, and once it has closed the port the flags left in the word no longer belong to an open
    // device, so they are dropped.
    S.SetOnReceive([&](TSerivo *Sender) { ++R.Receive, Sender->Close(); });
    S.WMCommNotify(0, comm::CN_RECEIVE | comm::CN_TRANSMIT | comm::CN_EVENT);
    EXPECT_EQ(R.Receive, 1);
    EXPECT_EQ(R.Transmit + R.CommEvent, 0);
}

TEST_F(Serivo, HandlerMayReplaceItselfWhileItRuns)
{
    TSerivo S;
    S.SetComPort(TComPort::cpCom1);
    ASSERT_EQ(S.CommId(), 0);
    std::string Seen;
    // The handler's captured state is used after it has replaced itself; the
    // sanitizer build catches a handler destroyed under way.
    const std::string Tag(64, 'r');
    S.SetOnReceive([&, Tag](TSerivo *Sender) {
        // The replacement uses only Seen, which outlives both handlers, and not the Tag copy that
        // belongs to the handler being replaced. It takes effect from the next notification, hence
        // "r2".
        Sender->SetOnReceive([&](TSerivo *) { Seen += '2'; });
        Seen += Tag.substr(0, 1);
    });
    S.WMCommNotify(0, comm::CN_RECEIVE);
    S.WMCommNotify(0, comm::CN_RECEIVE);
    EXPECT_EQ(Seen, "r2");
}

TEST_F(Serivo, PostedNotificationRaisesOnReceive)
{
    TSerivo S;
    S.SetComPort(TComPort::cpCom2);
    ASSERT_EQ(S.CommId(), 1);
    Raised R;
    Count(S, R);
    // postEvent takes ownership of the events, so nothing is deleted here. The first carries
    // device id 0 and must be filtered out on this path too, which is why the count below is 1 and
    // not 2.
    QCoreApplication::postEvent(&S, new comm::CommNotifyEvent(0, comm::CN_RECEIVE));
    QCoreApplication::postEvent(&S, new comm::CommNotifyEvent(1, comm::CN_RECEIVE));
    // Delivers what is queued for S at once, on this thread, so the test needs no running event
    // loop.
    QCoreApplication::sendPostedEvents(&S);
    EXPECT_EQ(R.Receive, 1);
    EXPECT_EQ(R.Sender, &S);
}

TEST_F(Serivo, HandlerErrorStopsAtTheEventBoundary)
{
    std::string Reported;
    nuxkerm::app::setErrorReporter([&](const std::string &Message) { Reported += Message; });

    TSerivo S;
    S.SetComPort(TComPort::cpCom2);
    ASSERT_EQ(S.CommId(), 1);
    int Calls = 0;
    S.SetOnReceive([&](TSerivo *) {
        // Only the first call throws. The second event is there to show that delivery continues
        // after an error.
        if (++Calls == 1)
            throw std::runtime_error("cannot create RECEIVED.TXT");
    });
    QCoreApplication::postEvent(&S, new comm::CommNotifyEvent(1, comm::CN_RECEIVE));
    QCoreApplication::postEvent(&S, new comm::CommNotifyEvent(1, comm::CN_RECEIVE));
    // The exception has to be caught and reported before it reaches Qt's event delivery, so the
    // caller sees none.
    EXPECT_NO_THROW(QCoreApplication::sendPostedEvents(&S));
    // The reporter holds a reference to the local Reported, so it is taken out before the test
    // returns; otherwise a later error would write to a dead string.
    nuxkerm::app::setErrorReporter({});

    EXPECT_EQ(Calls, 2); // the loop went on after the error
    EXPECT_NE(Reported.find("cannot create RECEIVED.TXT"), std::string::npos) << Reported;
}

} // namespace
