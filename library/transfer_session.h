// The pieces every transfer is made of: the File Transferring dialog with
// its port, and a TKermit bound to both. The entry points put them together
// and take them apart here, always in the same order.
#pragma once

#include <memory>

namespace nuxkerm {
class TKermit;
}
namespace nuxkerm::forms {
class TFileTransfer;
}

namespace nuxkerm::library {

// The TKermit of the series of sends that is running (from the first
// KERMSENDFILE to KERMSENDDONE); empty otherwise. It is the dialog's FKermit.
std::unique_ptr<TKermit> &SeriesKermit();

// The File Transferring dialog, created (owned by the application object)
// and made FileTransfer when there is none.
forms::TFileTransfer &EnsureFileTransfer();

// A fresh TKermit bound to Dialog: the dialog's port opened with
// PortSettings, the object attached to it, the dialog subscribed to the
// object's events. The object asks the File Already Exists question with the
// dialog where someone can answer it, and answers it itself where nobody can.
std::unique_ptr<TKermit> BindNewKermit(forms::TFileTransfer &Dialog);

// Takes a transfer apart: the dialog's port closed, then Kermit destroyed,
// then the dialog destroyed and FileTransfer emptied. Each step is skipped
// when its piece is not there.
void EndTransfer(std::unique_ptr<TKermit> &Kermit) noexcept;

} // namespace nuxkerm::library
