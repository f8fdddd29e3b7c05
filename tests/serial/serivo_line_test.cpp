// TSerivo on a real pseudo-terminal: its settings reach the terminal, bytes
// go both ways through the null-modem, and input raises OnReceive.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <sys/ioctl.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "port_fixture.h"
#include "serial/serivo.h"

namespace {

using namespace std::chrono_literals;
using nuxkerm::TComPort;
using nuxkerm::TSerivo;
using nuxkerm::testing::OpenDevice;
using nuxkerm::testing::ReadFor;
using nuxkerm::testing::UniqueFd;
using nuxkerm::testing::WriteAll;

// Each test gets its own null-modem from PortFixture, so no terminal settings or unread bytes
// carry over from another test.
class SerivoLine : public nuxkerm::testing::PortFixture {};

// What the terminal shows of the line settings. A pseudo-terminal keeps 8
// data bits and no parity whatever it is told (the driver takes such settings
// and strips short characters itself), so the view leaves size and parity
// out; the driver's own tests cover them.
struct LineView {
    // The defaults let a case list only what differs: {B38400} means one stop bit and no flow
    // control.
    speed_t Speed = B0;
    bool TwoStopBits = false;
    bool RtsCts = false;
    bool XonOut = false;
    bool XonIn = false;
    cc_t Start = 0; // only with XON/XOFF flow control
    cc_t Stop = 0;
    bool operator==(const LineView &) const = default;
};

// gtest finds this by argument-dependent lookup, so it must stay in LineView's namespace. The int
// casts print Start and Stop as numbers; as cc_t they would come out as raw characters.
void PrintTo(const LineView &V, std::ostream *Os)
{
    *Os << "{speed " << V.Speed << ", two_stop " << V.TwoStopBits << ", rtscts " << V.RtsCts
        << ", ixon " << V.XonOut << ", ixoff " << V.XonIn << ", start " << int(V.Start)
        << ", stop " << int(V.Stop) << "}";
}

// Line settings belong to the terminal and not to one descriptor, so a second descriptor opened
// here sees what the component has set.
LineView ViewOf(const std::string &Path)
{
    const UniqueFd Fd = OpenDevice(Path);
    termios T{};
    // A failed open or query yields the default view with speed B0. No test expects B0, so the
    // failure shows up as a mismatch.
    if (!Fd.valid() || ::tcgetattr(Fd.get(), &T) != 0)
        return {};
    LineView V;
    V.Speed = ::cfgetospeed(&T);
    V.TwoStopBits = T.c_cflag & CSTOPB;
    V.RtsCts = T.c_cflag & CRTSCTS;
    V.XonOut = T.c_iflag & IXON;
    V.XonIn = T.c_iflag & IXOFF;
    // The terminal holds start and stop characters even with flow control off. Leaving them 0 in
    // that case keeps them from spoiling the comparison.
    if (V.XonOut || V.XonIn) {
        V.Start = T.c_cc[VSTART];
        V.Stop = T.c_cc[VSTOP];
    }
    EXPECT_EQ(::cfgetispeed(&T), V.Speed) << "input and output speed differ";
    return V;
}

TEST_F(SerivoLine, DcbGivenToSetDcbReachesTheTerminal)
{
    struct Case {
        const char *Name;
        uint16_t BaudRate;
        uint8_t StopBits;
        uint16_t Flags;
        char XonChar, XoffChar;
        LineView Expected;
    };
    // BaudRate may be a CBR_ code or the plain rate. 38400 still fits the 16-bit field, so it is
    // tried both ways and must give the same B38400.
    const Case Cases[] = {
        {"cbr_19200_two_stop_rtscts", CBR_19200, TWOSTOPBITS,
         DCB_FBINARY | DCB_FOUTXCTSFLOW | DCB_FRTSFLOW, 0, 0, {B19200, true, true, false, false, 0, 0}},
        {"plain_38400_xonxoff_own_chars", 38400, ONESTOPBIT, DCB_FBINARY | DCB_FOUTX | DCB_FINX,
         0x21, 0x22, {B38400, false, false, true, true, 0x21, 0x22}},
        {"cbr_38400_code", CBR_38400, ONESTOPBIT, DCB_FBINARY, 0, 0, {B38400}},
        {"plain_2400", 2400, ONESTOPBIT, DCB_FBINARY, 0, 0, {B2400}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        DCB D{};
        D.Id = 0; // COM1, end A
        D.BaudRate = C.BaudRate;
        D.ByteSize = 8;
        D.Parity = NOPARITY;
        D.StopBits = C.StopBits;
        D.Flags = C.Flags;
        D.XonChar = C.XonChar;
        D.XoffChar = C.XoffChar;
        D.XonLim = 256;
        D.XoffLim = 256;
        TSerivo S;
        // No SetComPort is needed: the Id in the record picks the port and SetDCB opens it.
        S.SetDCB(D);
        ASSERT_TRUE(S.IsOpen());
        // SetDCB's own outcome is not looked at here, so the same record is applied once more to
        // get the driver's verdict.
        EXPECT_TRUE(S.ApplyState()); // the driver takes the record
        EXPECT_EQ(ViewOf(Line->PathA()), C.Expected);
        S.Close();
    }
}

TEST_F(SerivoLine, PropertyWritesReachTheTerminal)
{
    TSerivo S;
    S.SetComPort(TComPort::cpCom1);
    ASSERT_TRUE(S.IsOpen());
    LineView Expected{B9600}; // the constructor's settings, applied by the open
    EXPECT_EQ(ViewOf(Line->PathA()), Expected);

    struct Step {
        const char *Name;
        std::function<void()> Write;
        std::function<void(LineView &)> Changes;
    };
    // Expected carries over from step to step and each step changes one field of it, so a setter
    // that disturbs another setting fails as well. The last step puts back one stop bit, which
    // shows that the bit is also cleared.
    const Step Steps[] = {
        {"baud_rate_plain_2400", [&] { S.SetBaudRate(2400); }, [](LineView &V) { V.Speed = B2400; }},
        {"baud_rate_plain_19200", [&] { S.SetBaudRate(19200); }, [](LineView &V) { V.Speed = B19200; }},
        {"stop_bits_two", [&] { S.SetStopBits(TWOSTOPBITS); }, [](LineView &V) { V.TwoStopBits = true; }},
        {"stop_bits_one", [&] { S.SetStopBits(ONESTOPBIT); }, [](LineView &V) { V.TwoStopBits = false; }},
    };
    for (const auto &St : Steps) {
        SCOPED_TRACE(St.Name);
        St.Write();
        St.Changes(Expected);
        EXPECT_EQ(ViewOf(Line->PathA()), Expected);
    }
    S.Close();
}

// A setting the driver refuses stays in the component until ReadState
// fetches the driver's own copy; the line keeps what it had.
TEST_F(SerivoLine, RefusedSettingsStayUntilReadState)
{
    struct Case {
        const char *Name;
        std::function<void(TSerivo &)> Write;
    };
    // Each write breaks a single setting and leaves the others at the accepted values, so the
    // refusal can only come from that one. 1.5 stop bits are refused in combination with the 8
    // data bits already set.
    const Case Cases[] = {
        {"parity_7", [](TSerivo &S) { S.SetParity(7); }},
        {"data_bits_9", [](TSerivo &S) { S.SetDataBits(9); }},
        {"data_bits_0", [](TSerivo &S) { S.SetDataBits(0); }},
        {"one_and_a_half_stop_bits_with_8_data_bits", [](TSerivo &S) { S.SetStopBits(ONE5STOPBITS); }},
        {"baud_rate_0", [](TSerivo &S) { S.SetBaudRate(0); }},
        {"baud_rate_14400", [](TSerivo &S) { S.SetBaudRate(CBR_14400); }},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // A new component per case starts again from the constructor's settings, so the 9600 baud
        // expected below holds for every case.
        TSerivo S;
        S.SetComPort(TComPort::cpCom1);
        ASSERT_TRUE(S.IsOpen());
        // Taken right after the open, this is the record the driver accepted and the one ReadState
        // must bring back.
        DCB Accepted{};
        S.GetDCB(Accepted);

        C.Write(S);
        DCB Refused{};
        S.GetDCB(Refused);
        // The setter stores the value although the driver refuses it, so the component and the
        // line now disagree.
        EXPECT_NE(std::memcmp(&Refused, &Accepted, sizeof Refused), 0);
        // Applying again sends the same bad record and reports the refusal, which the setter call
        // did not show.
        EXPECT_FALSE(S.ApplyState());
        EXPECT_EQ(ViewOf(Line->PathA()), LineView{B9600});

        ASSERT_TRUE(S.ReadState()); // the driver still holds what it took
        DCB Current{};
        S.GetDCB(Current);
        EXPECT_EQ(std::memcmp(&Current, &Accepted, sizeof Current), 0);
        EXPECT_EQ(S.Parity(), NOPARITY);
        EXPECT_EQ(S.DataBits(), 8);
        S.Close();
    }
}

// Runs the Qt event loop until Done holds or Limit has passed.
void PumpUntil(const std::function<bool()> &Done, std::chrono::milliseconds Limit)
{
    QTimer Tick; // wakes the loop, so that the deadline is seen
    // WaitForMoreEvents blocks until some event arrives. Without the 5 ms tick a silent line would
    // hold the loop past its deadline.
    Tick.start(5);
    const QDeadlineTimer Deadline(static_cast<qint64>(Limit.count()));
    // Done is tested before each pass, so a condition that already holds returns at once. The
    // caller isn't told which of the two ended the wait and must check for itself.
    while (!Done() && !Deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Waits until Count bytes are waiting in the terminal's input queue.
bool WaitForInput(int Fd, int Count, std::chrono::milliseconds Limit)
{
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    int Waiting = 0;
    while (std::chrono::steady_clock::now() < Deadline) {
        // FIONREAD counts the waiting bytes without taking them, so the component can still read
        // them all afterwards.
        if (::ioctl(Fd, FIONREAD, &Waiting) == 0 && Waiting >= Count)
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Reads through the component until Count bytes have come or Limit passed.
std::string ReadThrough(TSerivo &S, size_t Count, std::chrono::milliseconds Limit)
{
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    std::string Got;
    std::array<char, 100> Buf{};
    // The last read may bring more than is still missing, so the result can be longer than Count.
    // Comparing it whole therefore also catches surplus bytes that arrive with it.
    while (Got.size() < Count && std::chrono::steady_clock::now() < Deadline) {
        const int16_t N = S.Read(Buf.data(), static_cast<int16_t>(Buf.size()));
        if (N > 0)
            Got.append(Buf.data(), static_cast<size_t>(N));
        else
            std::this_thread::sleep_for(1ms);
    }
    return Got;
}

std::string EveryByteValue()
{
    // The set includes NUL, CR, LF and the XON/XOFF characters 0x11 and 0x13, which a terminal not
    // in raw mode would translate, swallow or act on.
    std::string All(256, '\0');
    for (size_t I = 0; I < All.size(); ++I)
        All[I] = static_cast<char>(I);
    return All;
}

TEST_F(SerivoLine, BytesGoBothWaysUnchanged)
{
    TSerivo S;
    S.SetComPort(TComPort::cpCom1);
    ASSERT_TRUE(S.IsOpen());
    const UniqueFd FarEnd = OpenDevice(Line->PathB());
    ASSERT_TRUE(FarEnd.valid());

    const std::string Out = EveryByteValue();
    // Read and Write take a signed 16-bit count, so the 256 bytes fit in one call.
    EXPECT_EQ(S.Write(Out.data(), static_cast<int16_t>(Out.size())), 256);
    EXPECT_EQ(ReadFor(FarEnd.get(), Out.size(), 2000ms), Out);

    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and the zeros would become part of it.
    const std::string In = EveryByteValue() + "\x01" "000S~* @-#Y3~^>J)0___F\r";
    WriteAll(FarEnd.get(), In);
    EXPECT_EQ(ReadThrough(S, In.size(), 2000ms), In);
    EXPECT_TRUE(S.ClearError());
    S.Close();
}

TEST_F(SerivoLine, ReadDeliversNoMoreThanCount)
{
    TSerivo S;
    S.SetComPort(TComPort::cpCom1);
    ASSERT_TRUE(S.IsOpen());
    const UniqueFd FarEnd = OpenDevice(Line->PathB());
    // Opens the component's own end a second time, only to count what is queued there; reading
    // from it would steal the component's bytes.
    const UniqueFd Watch = OpenDevice(Line->PathA());
    ASSERT_TRUE(FarEnd.valid() && Watch.valid());
    WriteAll(FarEnd.get(), std::string(64, 'x'));
    // With all 64 bytes queued, a read of 16 is limited by the count asked for and not by what has
    // arrived.
    ASSERT_TRUE(WaitForInput(Watch.get(), 64, 2000ms));

    std::array<char, 32> Buf;
    // The upper half of the buffer is a guard: any byte written past the 16 requested would
    // replace a '#'.
    Buf.fill('#');
    EXPECT_EQ(S.Read(Buf.data(), 16), 16);
    EXPECT_EQ(std::string(Buf.data(), 16), std::string(16, 'x'));
    EXPECT_EQ(std::string(Buf.data() + 16, 16), std::string(16, '#'));
    // The bytes held back by the limit must still be there: 64 sent less 16 read leaves 48.
    EXPECT_EQ(ReadThrough(S, 48, 2000ms), std::string(48, 'x'));
    S.Close();
}

TEST_F(SerivoLine, EachBurstOfInputRaisesOnReceiveOnce)
{
    TSerivo S;
    S.SetComPort(TComPort::cpCom1);
    ASSERT_TRUE(S.IsOpen());
    int Calls = 0;
    std::string Got;
    S.SetOnReceive([&](TSerivo *Sender) {
        ++Calls;
        std::array<char, 1024> Buf;
        // Reads until nothing is left, so no remainder of this burst stays behind to be counted
        // with the next one.
        for (;;) {
            int16_t N = Sender->Read(Buf.data(), static_cast<int16_t>(Buf.size()));
            if (N < 0) {
                // A negative result still delivered bytes: -5 means five are in Buf with an error
                // pending. The sign is turned so they are kept, and ClearError clears the error
                // before the next read.
                N = static_cast<int16_t>(-N);
                Sender->ClearError();
            }
            if (N == 0)
                break;
            Got.append(Buf.data(), static_cast<size_t>(N));
        }
    });
    ASSERT_TRUE(S.EnableNotification(1024, -1));

    const UniqueFd FarEnd = OpenDevice(Line->PathB());
    const UniqueFd Watch = OpenDevice(Line->PathA()); // sees A's input queue
    ASSERT_TRUE(FarEnd.valid() && Watch.valid());
    const std::string Burst(200, 'k');
    // The second round shows that notification works again after the input has been drained. By
    // then Calls must be 2 and Got must hold 400 bytes.
    for (int Round = 1; Round <= 2; ++Round) {
        SCOPED_TRACE(Round);
        WriteAll(FarEnd.get(), Burst);
        // The whole burst waits at A before the loop runs, so that one
        // notification covers it.
        ASSERT_TRUE(WaitForInput(Watch.get(), static_cast<int>(Burst.size()), 2000ms));
        PumpUntil([&] { return Calls >= Round; }, 2000ms);
        // The condition never holds, so the loop runs the full 100 ms and a surplus notification
        // has time to show up in Calls.
        PumpUntil([] { return false; }, 100ms); // no further calls come
        EXPECT_EQ(Calls, Round);
        EXPECT_EQ(Got.size(), Burst.size() * static_cast<size_t>(Round));
    }
    S.Close();
}

} // namespace
