// The batch extension exports (nuxkerm.h, Extensions).
#include "kermit/kermit.h"
#include "library/batch.h"
#include "library/export_guard.h"
#include "library/transfer_session.h"
#include "library/transfer_watch.h"
#include "nuxkerm.h"

namespace nuxkerm::library {

bool &BatchAsked()
{
    static bool Asked = false;
    return Asked;
}

// The flag is cleared before the engine is called, so a second call made during that one, or after
// it failed, finds no batch and returns true.
bool EndBatch()
{
    if (!BatchAsked())
        return true;
    BatchAsked() = false;
    TKermit *Kermit = SeriesKermit();
    if (Kermit == nullptr)
        return true;
    const TWatchedCall Call(CurrentWatch());
    return Kermit->EndBatch();
}

} // namespace nuxkerm::library

using namespace nuxkerm;

void nuxkerm_batch_begin(void)
{
    library::RunExport([] {
        if (!library::TransferCallRunning())
            library::BatchAsked() = true;
    });
}

int nuxkerm_batch_active(void)
{
    int Active = 0;
    library::RunExport([&] {
        const TKermit *Kermit = library::SeriesKermit();
        // A batch begun before any engine exists reads 1; once the engine reports BatchStopped it
        // reads 0, though the flag stays set until EndBatch.
        Active = library::BatchAsked() && !(Kermit != nullptr && Kermit->BatchStopped()) ? 1 : 0;
    });
    return Active;
}

int nuxkerm_batch_end(void)
{
    // Stays 0 when the call is refused or an error is swallowed by RunExport.
    int Sound = 0;
    library::RunExport([&] {
        if (library::TransferCallRunning())
            return;
        const library::TTransferCall Running;
        Sound = library::EndBatch() ? 1 : 0;
    });
    return Sound;
}
