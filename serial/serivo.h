// TSerivo: the serial port component. One instance owns at most one port of
// the communications driver, keeps its line settings in a DCB and hands the
// record to the driver after every change, and turns the driver's
// notification into events. It never throws and never shows a message.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>

#include "comm/comm.h"
#include "nuxkerm.h"

class QEvent;

namespace nuxkerm {

enum class TComPort : uint8_t { cpNone, cpCom1, cpCom2, cpCom3, cpCom4, cpLpt1, cpLpt2 };

class TSerivo;
using TNotifyEvent = std::function<void(TSerivo *Sender)>;

// The component is a QObject standing in for the windowed control: the
// driver's notifications are posted to it, and a form owns it as a child.
class TSerivo : public QObject {
public:
    explicit TSerivo(QObject *AOwner = nullptr);
    ~TSerivo() override; // owners Close the port first

    // --- properties ---
    TComPort ComPort() const { return FComPort; }
    void SetComPort(TComPort V);
    int32_t BaudRate() const;
    void SetBaudRate(int32_t V);
    uint8_t Parity() const { return FDcb.Parity; }
    void SetParity(uint8_t V);
    uint8_t DataBits() const { return FDcb.ByteSize; }
    void SetDataBits(uint8_t V);
    uint8_t StopBits() const { return FDcb.StopBits; }
    void SetStopBits(uint8_t V);
    std::string ComPortStr() const;
    void SetComPortStr(const std::string &S);
    const TNotifyEvent &OnReceive() const { return FOnReceive; }
    void SetOnReceive(TNotifyEvent E) { FOnReceive = std::move(E); }
    const TNotifyEvent &OnTransmit() const { return FOnTransmit; }
    void SetOnTransmit(TNotifyEvent E) { FOnTransmit = std::move(E); }
    const TNotifyEvent &OnCommEvent() const { return FOnCommEvent; }
    void SetOnCommEvent(TNotifyEvent E) { FOnCommEvent = std::move(E); }

    // --- operations ---
    bool Open(const char *Name, uint16_t InQueueSize, uint16_t OutQueueSize);
    bool Close();
    bool ApplyState();
    bool ReadState();
    int16_t Read(void *Buffer, int16_t Count);
    int16_t Write(const void *Buffer, int16_t Count);
    // Fetches and clears the driver's error flags; true when there were
    // none. Errors() keeps what it fetched.
    bool ClearError();
    // The same without the queue counts and status (Stat() is left as it
    // was), which cost the driver system calls of their own.
    bool ClearErrorFlags();
    uint16_t Errors() const { return FErrors; }
    bool EnableNotification(int16_t ReceiveThreshold, int16_t TransmitThreshold);
    // How many more bytes complete what the owner has begun reading (0:
    // unknown); the driver may gather that many before it notifies.
    bool ExpectInput(uint16_t More);
    int32_t Escape(int16_t Function);
    bool SetXOff();
    bool SetXOn();
    bool SetRTS();
    bool ClearRTS();
    bool SetDTR();
    bool ClearDTR();
    bool ResetLpt();
    int16_t MaxLpt();
    int16_t MaxComm();
    void SetDCB(DCB Settings);
    void GetDCB(DCB &Settings) const;

    // The handler of WM_COMMNOTIFY: wParam the device id, low word of lParam
    // the notification flags.
    void WMCommNotify(uint16_t wParam, int32_t lParam);

    // Read-only views for tests and the settings dialog.
    int16_t CommId() const { return FCommId; }
    const comm::COMSTAT &Stat() const { return FStat; }
    bool IsOpen() const { return FCommId >= 0; }
    // How long one character takes at the settings held, in microseconds
    // (0 for a speed the driver does not know).
    uint32_t CharacterMicros() const { return comm::CharacterMicros(FDcb); }

protected:
    bool event(QEvent *E) override;

private:
    DCB FDcb{};
    int16_t FCommId = -1;
    TComPort FComPort = TComPort::cpNone;
    comm::COMSTAT FStat{};
    uint16_t FErrors = 0;
    TNotifyEvent FOnReceive;
    TNotifyEvent FOnTransmit;
    TNotifyEvent FOnCommEvent;
};

// The port table: device name ("ERR" for cpNone) and the DCB Id selecting it.
const char *PortName(TComPort P);

} // namespace nuxkerm
