/*
 * Answers the calls of a serial driver with no device behind them: each comm call adds a line to a
 * shared log and returns what the test stored beforehand, except ExpectComm, which reports true
 * regardless. All of them work on the single FakeComm behind Fake(), so a test resets it, sets the
 * answers, runs the code and then reads the log. Device numbers are logged but never checked.
 */
#include "fake_comm.h"

#include <cstring>

#include "comm/commnotify.h"

namespace nuxkerm::testing {

FakeComm &Fake()
{
    static FakeComm State;
    return State;
}

void ResetFake()
{
    // Assigning over the one object keeps references from Fake() valid. OpenResults becomes empty,
    // so every open fails until a name is added.
    Fake() = FakeComm{};
}

namespace {
void Note(const std::string &Entry)
{
    Fake().Log.push_back(Entry);
}
std::string N(int32_t V)
{
    return std::to_string(V);
}
} // namespace

} // namespace nuxkerm::testing

namespace nuxkerm::comm {

using nuxkerm::testing::Fake;
using nuxkerm::testing::N;
using nuxkerm::testing::Note;

int16_t OpenComm(const char *lpszDevControl, uint16_t cbInQueue, uint16_t cbOutQueue)
{
    const std::string Name = lpszDevControl ? lpszDevControl : "(null)";
    Note("OpenComm " + Name + " " + N(cbInQueue) + " " + N(cbOutQueue));
    const auto It = Fake().OpenResults.find(Name);
    return It == Fake().OpenResults.end() ? IE_BADID : It->second;
}

int16_t CloseComm(int16_t idComDev)
{
    Note("CloseComm " + N(idComDev));
    return Fake().CloseResult;
}

int16_t SetCommState(const DCB *lpDCB)
{
    Note("SetCommState " + N(lpDCB->Id) + " " + N(lpDCB->BaudRate));
    // The copy is kept even when the answer is a failure. DriverDcb is untouched, so GetCommState
    // does not reflect what was set here.
    Fake().Applied.push_back(*lpDCB);
    return Fake().SetStateResult;
}

int16_t GetCommState(int16_t idComDev, DCB *lpDCB)
{
    Note("GetCommState " + N(idComDev));
    if (Fake().GetStateResult == 0)
        std::memcpy(lpDCB, &Fake().DriverDcb, sizeof(DCB));
    else
        std::memset(lpDCB, 0xEE, sizeof(DCB)); // a driver that scribbles on failure
    return Fake().GetStateResult;
}

int16_t ReadComm(int16_t idComDev, void *lpvBuf, int16_t cbRead)
{
    Note("ReadComm " + N(idComDev) + " " + N(cbRead));
    // Only the address is kept, for comparison; the buffer is not filled, whatever ReadResult
    // says.
    Fake().LastBuffer = lpvBuf;
    return Fake().ReadResult;
}

int16_t WriteComm(int16_t idComDev, const void *lpvBuf, int16_t cbWrite)
{
    Note("WriteComm " + N(idComDev) + " " + N(cbWrite));
    Fake().LastBuffer = lpvBuf;
    return Fake().WriteResult;
}

int16_t GetCommError(int16_t idComDev, COMSTAT *lpStat)
{
    Note("GetCommError " + N(idComDev));
    if (lpStat != nullptr)
        *lpStat = Fake().Stat;
    return Fake().ErrorFlags;
}

int32_t EscapeCommFunction(int16_t idComDev, int16_t nFunction)
{
    Note("EscapeCommFunction " + N(idComDev) + " " + N(nFunction));
    return Fake().EscapeResult;
}

bool EnableCommNotification(int16_t idComDev, HWND hwnd, int16_t cbWriteNotify, int16_t cbOutQueue)
{
    Note("EnableCommNotification " + N(idComDev) + " " + N(cbWriteNotify) + " " + N(cbOutQueue));
    Fake().NotifyWindow = hwnd;
    return Fake().EnableResult;
}

bool ExpectComm(int16_t idComDev, uint16_t cbMore)
{
    Note("ExpectComm " + N(idComDev) + " " + N(cbMore));
    return true;
}

CommNotifyEvent::CommNotifyEvent(uint16_t wParam, int32_t lParam)
    : QEvent(eventType()), wParam_(wParam), lParam_(lParam)
{
}

CommNotifyEvent::~CommNotifyEvent() = default;

QEvent::Type CommNotifyEvent::eventType()
{
    // registerEventType gives a new number on each call; the static keeps the first, so every
    // event carries the same type.
    static const auto Type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return Type;
}

} // namespace nuxkerm::comm
