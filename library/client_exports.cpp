// The client roles beside the seven exports: nuxkerm_receive, a plain
// receiver that takes one sender's transaction, and nuxkerm_get, a GET from
// a Kermit server. Each runs in the modal File Transferring dialog, as
// KERMSERVER does, and ends when the sender's transaction does.
#include <cstring>
#include <string>

#include "files/name_text.h"
#include "forms/transdlg.h"
#include "kermit/kermit.h"
#include "kermit/scope_exit.h"
#include "library/call_result.h"
#include "library/export_guard.h"
#include "library/transfer_session.h"
#include "library/transfer_watch.h"
#include "nuxkerm.h"

namespace nuxkerm::library {

namespace {

constexpr std::size_t kMaxName = 255;

// Receives one transaction; with Name, asks a server for it first. 1 when
// it ended at the sender's Break with every file of it complete.
uint8_t ReceiveTransaction(const char *Name)
{
    uint8_t Result = 0;
    RunExport([&] {
        TCallRecording Recording(TCallResult::Failed);
        // Refused (0) inside another transfer call and while a series of
        // sends is open: the series owns the dialog and the port.
        if (TransferCallRunning() || CurrentSession() != nullptr)
            return;
        const TTransferCall Running;
        RequireApplication();
        const ScopeExit Cleanup{[] { EndSession(); }};
        TTransferSession &Session = StartSession(true);
        forms::TFileTransfer &Dialog = Session.Dialog();
        TKermit &Kermit = Session.Kermit();
        Kermit.PlainReceive = true;
        Dialog.EnableChangeDir(false);
        TTransferWatch *Watch = CurrentWatch();
        const TWatchedCall Call(Watch);
        if (Name != nullptr) {
            const std::string Asked(Name, ::strnlen(Name, kMaxName));
            Dialog.Show();
            if (!Kermit.RequestFiles(Asked)) {
                // The server's refusal, in its own words.
                if (Watch != nullptr)
                    Watch->Line("nuxkerm: GET " + files::EscapeForTerminal(Asked) + ": " +
                                files::EscapeForTerminal(Kermit.PeerError));
                return;
            }
        }
        if (!Kermit.Aborted)
            Dialog.ShowModal();
        if (Watch != nullptr)
            Watch->ServerEnded();
        Result = Kermit.PeerEnded && (Watch == nullptr || Watch->Result() == TCallResult::Done) ? 1 : 0;
    });
    return Result;
}

} // namespace

} // namespace nuxkerm::library

uint8_t nuxkerm_receive(void) { return nuxkerm::library::ReceiveTransaction(nullptr); }

uint8_t nuxkerm_get(const char *Name)
{
    if (Name == nullptr || *Name == '\0')
        return 0;
    return nuxkerm::library::ReceiveTransaction(Name);
}
