// The transfer entry points: KERMSENDFILE once per file and KERMSENDDONE at
// the end of a series of sends, KERMSERVER to receive and serve. The library
// is Idle (no dialog), Sending (a dialog, its open port and one TKermit kept
// between KERMSENDFILE calls) or Serving (inside KERMSERVER).
#include <cstring>
#include <string>

#include "files/files.h"
#include "forms/transdlg.h"
#include "kermit/kermit.h"
#include "kermit/scope_exit.h"
#include "library/batch.h"
#include "library/call_result.h"
#include "library/export_guard.h"
#include "library/transfer_session.h"
#include "library/transfer_watch.h"
#include "nuxkerm.h"
#include "serial/serivo.h"

namespace nuxkerm::library {

namespace {

// Paths are held as strings of at most this many characters.
constexpr std::size_t kMaxPath = 255;

std::string CutPath(const char *Path) { return std::string(Path, ::strnlen(Path, kMaxPath)); }

// The first file of a series: its session, with no directory change while
// sending.
void StartSeries() { StartSession(false).Dialog().EnableChangeDir(false); }

// KERMSENDDONE's steps: the batch's end, Finish, then the port, the object
// and the dialog.
void EndSeries()
{
    EndBatch();
    if (CurrentSession() == nullptr)
        return;
    if (TKermit *Kermit = SeriesKermit()) {
        TTransferWatch *Watch = CurrentWatch();
        const TWatchedCall Call(Watch);
        Kermit->Finish();
        if (Watch != nullptr)
            Watch->FinishEnded();
    }
    EndSession();
}

} // namespace

} // namespace nuxkerm::library

using namespace nuxkerm;

uint8_t KERMSENDFILE(const char *Path)
{
    uint8_t Result = 0;
    library::RunExport([&] {
        const library::TCallRecording Recording(library::TCallResult::Failed);
        if (library::TransferCallRunning())
            return; // refused: 0
        Result = 1;
        // No path names no file, and what is no regular file is not sent:
        // the call says 1, and its result that the file did not go.
        const std::string Cut = Path != nullptr ? library::CutPath(Path) : std::string();
        if (Path == nullptr || !files::IsOrdinaryFile(Cut)) {
            library::CountMissingFile();
            if (const library::TTransferWatch *Watch = library::CurrentWatch())
                library::TCallRecording::Record(Watch->Result(), Watch->Counts());
            return;
        }
        // From here on an error means the file did not go out.
        Result = 0;
        const library::TTransferCall Running;
        library::RequireApplication();
        if (library::SeriesKermit() == nullptr)
            library::StartSeries();
        forms::TFileTransfer &Dialog = *library::CurrentDialog();
        Dialog.ResetLabels();
        Dialog.Show();
        library::TTransferWatch *Watch = library::CurrentWatch();
        const library::TWatchedCall Call(Watch);
        if (Watch != nullptr)
            Watch->SendStarting(Cut);
        TKermit &Kermit = *Dialog.FKermit;
        Result = (library::BatchAsked() ? Kermit.SendInBatch(Cut) : Kermit.SendFile(Cut)) ? 1 : 0;
        if (Watch != nullptr)
            Watch->SendEnded();
    });
    return Result;
}

void KERMSENDDONE(void)
{
    library::RunExport([] {
        // With no series to end, nothing failed: done, unless a file the
        // series was asked for was no file.
        const library::TCallRecording Recording(library::TransferCallRunning() ? library::TCallResult::Failed
                                                                               : library::TCallResult::Done,
                                                true);
        if (library::TransferCallRunning())
            return;
        const library::TTransferCall Running;
        library::EndSeries();
    });
}

void KERMSERVER(void)
{
    library::RunExport([] {
        library::TCallRecording Recording(library::TCallResult::Failed, true);
        if (library::TransferCallRunning())
            return;
        const library::TTransferCall Running;
        library::RequireApplication();
        // A host that forgot KERMSENDDONE gets its series ended first, as
        // KERMSENDDONE would: the server then has a dialog and a port of its
        // own, and the series' object is not left behind.
        library::EndSeries();
        library::SeriesEnded();
        Recording.Restart();
        // Whatever happens from here on, the transfer is taken apart before
        // the error goes on.
        const ScopeExit Cleanup{[] { library::EndSession(); }};
        forms::TFileTransfer &Dialog = library::StartSession(true).Dialog();
        Dialog.EnableChangeDir(true);
        library::TTransferWatch *Watch = library::CurrentWatch();
        const library::TWatchedCall Call(Watch);
        Dialog.ShowModal();
        if (Watch != nullptr)
            Watch->ServerEnded();
    });
}
