// One transfer session: the File Transferring dialog with its port, the
// TKermit bound to both, and the watch beside them. A series of sends (from
// its first KERMSENDFILE to KERMSENDDONE) is one session, and so is a
// KERMSERVER call. The session owns all three; they are made and taken
// apart here, always in the same order, and there is at most one session.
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
    // The dialog (with its window on a display), a fresh TKermit bound to
    // it, the dialog's port opened with the port settings, and the watch.
    // The object asks the File Already Exists question with the dialog
    // where someone can answer it, and answers it itself where nobody can.
    // A failure half-way closes the port and takes apart what was made.
    explicit TTransferSession(bool Serving);
    // Takes the session apart: the dialog's port closed, then the watch and
    // the object destroyed, then the dialog.
    ~TTransferSession();
    TTransferSession(const TTransferSession &) = delete;
    TTransferSession &operator=(const TTransferSession &) = delete;

    forms::TFileTransfer &Dialog() const { return *Dialog_; }
    TKermit &Kermit() const { return *Kermit_; }
    TTransferWatch *Watch() const { return Watch_.get(); }
    bool Serving() const { return Serving_; }

private:
    void TakeApart() noexcept;

    std::unique_ptr<forms::TFileTransfer> Dialog_;
    std::unique_ptr<TKermit> Kermit_;
    std::unique_ptr<TTransferWatch> Watch_;
    bool Serving_;
};

// Starts the session. There must be none running.
TTransferSession &StartSession(bool Serving);

// The session running, or null.
TTransferSession *CurrentSession();

// Ends the session running, when there is one.
void EndSession() noexcept;

// The dialog, the engine of the series of sends, and the watch of the
// session running; null when there is none (or it is no series).
forms::TFileTransfer *CurrentDialog();
TKermit *SeriesKermit();
TTransferWatch *CurrentWatch();

} // namespace nuxkerm::library
