// Construction, destruction and the binding to the serial port component.
#include "kermit/kermit.h"

#include "files/files.h"
#include "files/received_file.h"
#include "kermit/check.h"
#include "serial/serivo.h"

namespace nuxkerm {

TKermit::TKermit()
{
    // The CRC is asked for; a peer that does not agree gets the sum.
    LocalParams.CheckType = kCheckCrc;
    // So are file attributes, used only with a peer that offers them too.
    LocalParams.Attributes = true;
    // And a sliding window, used with a peer that offers one too.
    LocalParams.Window = kOfferedWindow;
    // Declared first, so copied here rather than initialised from it.
    RemoteParams = LocalParams;
}

// The members release the queue, the buffers and an open received file in
// their own order (the file is kept as incomplete); a file being sent is
// never open here, since SendFile closes it on every way out.
TKermit::~TKermit() = default;

void TKermit::AttachComm(TSerivo *AComm)
{
    Comm = AComm;
    if (!Comm)
        return;
    // Receive notification at 1024 bytes, none for transmission.
    Comm->EnableNotification(1024, -1);
    // The handler stays with the component after this object is gone; it
    // then does nothing, should a notification still reach it.
    Comm->SetOnReceive([this, Alive = std::weak_ptr<const bool>(FAlive)](TSerivo *Sender) {
        if (!Alive.expired())
            CommReceive(Sender);
    });
}

} // namespace nuxkerm
