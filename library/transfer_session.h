// One transfer session: the File Transferring dialog (FileTransfer) with its
// port, the TKermit bound to both, and the watch beside them. A series of
// sends (from its first KERMSENDFILE to KERMSENDDONE) is one session, and so
// is a KERMSERVER call. The session owns the engine and the watch; it is made
// and taken apart here, always in the same order, and there is at most one.
#pragma once

#include <memory>

namespace nuxkerm {
class TKermit;
}
namespace nuxkerm::forms {
class TFileTransfer;
}

namespace nuxkerm::library {

class TTransferWatch;

class TTransferSession {
public:
    // A fresh TKermit bound to Dialog: the dialog's port opened with the
    // port settings, the object attached to it, the dialog subscribed to
    // the object's events, and the watch. The object asks the File Already
    // Exists question with the dialog where someone can answer it, and
    // answers it itself where nobody can.
    TTransferSession(forms::TFileTransfer &Dialog, bool Serving);
    // Takes the session apart: the dialog's port closed, then the watch and
    // the object destroyed, then the dialog destroyed and FileTransfer
    // emptied.
    ~TTransferSession();
    TTransferSession(const TTransferSession &) = delete;
    TTransferSession &operator=(const TTransferSession &) = delete;

    forms::TFileTransfer &Dialog() const { return Dialog_; }
    TKermit &Kermit() const { return *Kermit_; }
    TTransferWatch *Watch() const { return Watch_.get(); }
    bool Serving() const { return Serving_; }

private:
    forms::TFileTransfer &Dialog_;
    std::unique_ptr<TKermit> Kermit_;
    std::unique_ptr<TTransferWatch> Watch_;
    bool Serving_;
};

// The File Transferring dialog, created (owned by the application object)
// and made FileTransfer when there is none.
forms::TFileTransfer &EnsureFileTransfer();

// Starts the session: the dialog when there is none, and its engine and
// watch. A failure half-way takes apart what was made, so that a dialog
// never stays without its object. There must be none running.
TTransferSession &StartSession(bool Serving);

// The session running, or null.
TTransferSession *CurrentSession();

// Ends the session running, when there is one, and the dialog, when there
// is one without a session.
void EndSession() noexcept;

// The engine of the series of sends that is running, or null; the watch of
// the session running, or null.
TKermit *SeriesKermit();
TTransferWatch *CurrentWatch();

} // namespace nuxkerm::library
