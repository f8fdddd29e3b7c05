// A host's batch: one transaction (one Send-Init, one Break) for files that
// come one call at a time. Between the calls the block check agreed stays
// in force, as it does between the files of one SendFiles.
#include "kermit/kermit.h"
#include "kermit/scope_exit.h"

namespace nuxkerm {

bool TKermit::SendInBatch(const std::string &Path)
{
    if (FBatch == TBatch::Stopped) {
        ReportUnsent(Path);
        return false;
    }
    std::array<uint8_t, kSendBufSize> Buffer;
    const ScopeExit Done{[this] {
        if (FBatch == TBatch::Open)
            Sending = false;
        else
            EndSending();
    }};
    if (FBatch == TBatch::None) {
        if (!OpenTransaction(Buffer.data())) {
            FBatch = TBatch::Stopped;
            ReportUnsent(Path);
            return false;
        }
        FBatch = TBatch::Open;
    }
    Sending = true;
    const TSent Result = SendOne(&Path, nullptr, Buffer.data(), true);
    if (Result == TSent::Stopped)
        FBatch = TBatch::Stopped;
    return Result == TSent::Sent;
}

bool TKermit::EndBatch()
{
    const TBatch Was = FBatch;
    FBatch = TBatch::None;
    if (Was != TBatch::Open)
        return Was == TBatch::None;
    Sending = true;
    const ScopeExit Done{[this] { EndSending(); }};
    CloseTransaction();
    return State == TKermitState::ksAck;
}

} // namespace nuxkerm
