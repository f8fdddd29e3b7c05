#include "serial/serivo.h"

#include <QEvent>
#include <QPointer>
#include <array>
#include <utility>

#include "app/report.h"
#include "comm/commnotify.h"
#include "serial/port_table.h"

namespace nuxkerm {

namespace {

// Every open asks the driver for queues of this size in each direction.
constexpr uint16_t QueueSize = 1024;

// The driver's rate codes that BaudRate reads back as plain speeds.
constexpr uint16_t RateCode19200 = 0xFF18;
constexpr uint16_t RateCode38400 = 0xFF1B;

// Calls a handler through a copy, so that a handler which replaces itself
// (or its neighbours) while it runs does not destroy the callable under way.
void Raise(const TNotifyEvent &Event, TSerivo *Sender)
{
    if (!Event)
        return;
    TNotifyEvent Handler = Event;
    Handler(Sender);
}

} // namespace

TSerivo::TSerivo(QObject *AOwner) : QObject(AOwner)
{
    FDcb.BaudRate = CBR_9600;
    FDcb.ByteSize = 8;
    FDcb.Parity = NOPARITY;
    FDcb.StopBits = ONESTOPBIT;
}

// Owners close the port first. A port still open here is closed all the
// same: the driver would otherwise keep the device and go on posting its
// notifications to an object that no longer exists.
TSerivo::~TSerivo()
{
    Close();
}

// --- properties ---

void TSerivo::SetComPort(TComPort V)
{
    FComPort = V;
    Open(PortName(V), QueueSize, QueueSize);
    // The implicit Close or a failed open wrote cpNone; the component is
    // still meant to use V.
    FComPort = V;
}

int32_t TSerivo::BaudRate() const
{
    switch (FDcb.BaudRate) {
    case RateCode19200:
        return 19200;
    case RateCode38400:
        return 38400;
    default:
        return FDcb.BaudRate;
    }
}

void TSerivo::SetBaudRate(int32_t V)
{
    FDcb.BaudRate = static_cast<uint16_t>(V);
    ApplyState();
}

void TSerivo::SetParity(uint8_t V)
{
    FDcb.Parity = V;
    ApplyState();
}

void TSerivo::SetDataBits(uint8_t V)
{
    FDcb.ByteSize = V;
    ApplyState();
}

void TSerivo::SetStopBits(uint8_t V)
{
    FDcb.StopBits = V;
    ApplyState();
}

std::string TSerivo::ComPortStr() const
{
    return PortName(FComPort);
}

void TSerivo::SetComPortStr(const std::string &S)
{
    const auto V = PortForName(S);
    if (!V)
        return;
    FComPort = *V;
    Open(S.c_str(), QueueSize, QueueSize);
    FComPort = *V;
}

// --- operations ---

bool TSerivo::Open(const char *Name, uint16_t InQueueSize, uint16_t OutQueueSize)
{
    if (IsOpen())
        Close();
    FCommId = comm::OpenComm(Name, InQueueSize, OutQueueSize);
    if (IsOpen()) {
        ApplyState();
        return true;
    }
    FComPort = TComPort::cpNone;
    return false;
}

bool TSerivo::Close()
{
    if (!IsOpen())
        return true;
    if (comm::CloseComm(FCommId) != 0)
        return false;
    FCommId = -1;
    FComPort = TComPort::cpNone;
    return true;
}

bool TSerivo::ApplyState()
{
    // Also with no port open: -1 becomes 0xFF, which the driver refuses.
    FDcb.Id = static_cast<uint8_t>(FCommId & 0xFF);
    return comm::SetCommState(&FDcb) == 0;
}

bool TSerivo::ReadState()
{
    if (!IsOpen())
        return false;
    // Only a complete answer replaces the settings held.
    DCB Current = FDcb;
    if (comm::GetCommState(FCommId, &Current) != 0)
        return false;
    FDcb = Current;
    return true;
}

int16_t TSerivo::Read(void *Buffer, int16_t Count)
{
    return comm::ReadComm(FCommId, Buffer, Count);
}

int16_t TSerivo::Write(const void *Buffer, int16_t Count)
{
    return comm::WriteComm(FCommId, Buffer, Count);
}

bool TSerivo::ClearError()
{
    FErrors = 0;
    if (!IsOpen())
        return false;
    const int16_t Flags = comm::GetCommError(FCommId, &FStat);
    FErrors = Flags > 0 ? static_cast<uint16_t>(Flags) : 0;
    return Flags == 0;
}

bool TSerivo::ClearErrorFlags()
{
    FErrors = 0;
    if (!IsOpen())
        return false;
    const int16_t Flags = comm::GetCommError(FCommId, nullptr);
    FErrors = Flags > 0 ? static_cast<uint16_t>(Flags) : 0;
    return Flags == 0;
}

bool TSerivo::EnableNotification(int16_t ReceiveThreshold, int16_t TransmitThreshold)
{
    if (!IsOpen())
        return false;
    return comm::EnableCommNotification(FCommId, this, ReceiveThreshold, TransmitThreshold);
}

bool TSerivo::ExpectInput(uint16_t More)
{
    return IsOpen() && comm::ExpectComm(FCommId, More);
}

int32_t TSerivo::Escape(int16_t Function)
{
    if (!IsOpen())
        return -1;
    return comm::EscapeCommFunction(FCommId, Function);
}

bool TSerivo::SetXOff() { return Escape(comm::SETXOFF) == 0; }
bool TSerivo::SetXOn() { return Escape(comm::SETXON) == 0; }
bool TSerivo::SetRTS() { return Escape(comm::SETRTS) == 0; }
bool TSerivo::ClearRTS() { return Escape(comm::CLRRTS) == 0; }
bool TSerivo::SetDTR() { return Escape(comm::SETDTR) == 0; }
bool TSerivo::ClearDTR() { return Escape(comm::CLRDTR) == 0; }
bool TSerivo::ResetLpt() { return Escape(comm::RESETDEV) == 0; }

int16_t TSerivo::MaxLpt()
{
    // The driver answers with the highest LPT device id, 0x80 upwards.
    const int32_t Result = Escape(comm::GETMAXLPT);
    if (Result < 0)
        return 0;
    return static_cast<int16_t>(Result - 0x80);
}

int16_t TSerivo::MaxComm()
{
    const int32_t Result = Escape(comm::GETMAXCOM);
    if (Result < 0)
        return 0;
    return static_cast<int16_t>(Result);
}

void TSerivo::SetDCB(DCB Settings)
{
    if (const auto Selected = PortForId(Settings.Id))
        FComPort = *Selected;
    // Reopens the port; the open applies the settings held so far, with the
    // new device id.
    SetComPort(FComPort);
    FDcb = Settings;
    ApplyState();
}

void TSerivo::GetDCB(DCB &Settings) const
{
    Settings = FDcb;
}

// A word with several flags set raises each of its events in turn: receive,
// transmit, then comm event. Before each one the message is checked again,
// since a handler may close the port or destroy the component.
void TSerivo::WMCommNotify(uint16_t wParam, int32_t lParam)
{
    struct Dispatch {
        uint16_t Flag;
        TNotifyEvent TSerivo::*Event;
    };
    static constexpr std::array<Dispatch, 3> Events{{
        {comm::CN_RECEIVE, &TSerivo::FOnReceive},
        {comm::CN_TRANSMIT, &TSerivo::FOnTransmit},
        {comm::CN_EVENT, &TSerivo::FOnCommEvent},
    }};

    const auto Flags = static_cast<uint16_t>(lParam & 0xFFFF);
    const QPointer<TSerivo> Self(this);
    for (const auto &D : Events) {
        if (!(Flags & D.Flag))
            continue;
        // Compared as numbers: the negative id of a closed component
        // matches no device.
        if (!Self || static_cast<int32_t>(wParam) != FCommId)
            return;
        Raise(this->*D.Event, this);
    }
}

bool TSerivo::event(QEvent *E)
{
    if (E->type() == comm::CommNotifyEvent::eventType()) {
        const auto *Notify = static_cast<const comm::CommNotifyEvent *>(E);
        const uint16_t wParam = Notify->wParam();
        const int32_t lParam = Notify->lParam();
        // An event handler's error (a file that cannot be created, say)
        // stops here: it is reported and the event loop goes on.
        app::RunGuarded([&] { WMCommNotify(wParam, lParam); });
        return true;
    }
    return QObject::event(E);
}

} // namespace nuxkerm
