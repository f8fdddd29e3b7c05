#include "library/transfer_session.h"

#include "app/application.h"
#include "comm/device_table.h"
#include "comm/uucp_lock.h"
#include "forms/overwrite_answer.h"
#include "forms/transdlg.h"
#include "kermit/kermit.h"
#include "library/face_settings.h"
#include "library/port_settings.h"
#include "library/terminal_keys.h"
#include "library/terminal_question.h"
#include "library/transfer_watch.h"
#include "serial/serivo.h"

namespace nuxkerm::library {

namespace {

// Never destroyed: a host that ends without KERMSENDDONE leaves its session
// to the process's end, when the application object its dialog lives in
// may be gone.
std::unique_ptr<TTransferSession> &Session()
{
    static auto *Held = new std::unique_ptr<TTransferSession>();
    return *Held;
}

// The dialog without a session: its port closed, the dialog destroyed.
void DeleteDialog() noexcept
{
    forms::TFileTransfer *Dialog = forms::FileTransfer;
    if (Dialog == nullptr)
        return;
    Dialog->FComm->Close();
    Dialog->FKermit = nullptr;
    delete Dialog; // empties FileTransfer
    forms::FileTransfer = nullptr;
}

} // namespace

// Without a display nobody sees the dialog: it keeps its state, its
// labels and its handlers, and is shown and hidden as always, but it is
// never put on a screen and never painted.
forms::TFileTransfer &EnsureFileTransfer()
{
    if (forms::FileTransfer != nullptr)
        return *forms::FileTransfer;
    forms::FileTransfer = new forms::TFileTransfer(nullptr);
    if (!app::HasDisplay()) {
        forms::FileTransfer->setAttribute(Qt::WA_DontShowOnScreen);
        forms::FileTransfer->setUpdatesEnabled(false);
    }
    return *forms::FileTransfer;
}

namespace {

// The files a received one never takes the name of: the log, and every
// device the ports may lead to with its lock file.
std::vector<std::string> ProtectedNames(const TFaceSettings &Settings)
{
    std::vector<std::string> Names;
    if (!Settings.LogPath.empty())
        Names.push_back(Settings.LogPath);
    for (const comm::table::DeviceEntry &Device : comm::table::Devices) {
        const std::string Path = comm::table::PathOf(Device);
        Names.push_back(Path);
        Names.push_back(comm::uucp::LockFileFor(Path));
    }
    return Names;
}

} // namespace

TTransferSession::TTransferSession(forms::TFileTransfer &Dialog, bool Serving)
    : Dialog_(Dialog), Kermit_(std::make_unique<TKermit>()), Serving_(Serving)
{
    const TFaceSettings Settings = CurrentFaceSettings();
    Kermit_->Collision = Settings.Collision;
    Kermit_->AllowHidden = Settings.AllowHidden;
    Kermit_->ProtectedNames = ProtectedNames(Settings);
    // On a display the dialog asks; without one, the terminal the transfer
    // was started from, when its keys are there; else nobody.
    Kermit_->OverwriteQuestion = []() -> std::unique_ptr<TOverwriteQuestion> {
        TTransferWatch *Watch = CurrentWatch();
        if (!app::HasDisplay() && Watch != nullptr && Watch->Keys() != nullptr && Watch->Keys()->Active())
            return MakeTerminalQuestion(*Watch);
        return forms::MakeOverwriteQuestion();
    };
    Dialog.FComm->SetDCB(PortSettings());
    Kermit_->AttachComm(Dialog.FComm);
    Dialog.AttachKermit(Kermit_.get());
    Watch_ = std::make_unique<TTransferWatch>(Dialog, *Kermit_, Settings);
    Kermit_->ServerMode = Serving;
}

TTransferSession::~TTransferSession()
{
    Dialog_.FComm->Close();
    Watch_.reset();
    Kermit_.reset();
    Dialog_.FKermit = nullptr;
    if (forms::FileTransfer == &Dialog_) {
        delete &Dialog_; // empties FileTransfer
        forms::FileTransfer = nullptr;
    }
}

TTransferSession &StartSession(bool Serving)
{
    try {
        Session() = std::make_unique<TTransferSession>(EnsureFileTransfer(), Serving);
    } catch (...) {
        EndSession();
        throw;
    }
    return *Session();
}

TTransferSession *CurrentSession() { return Session().get(); }

void EndSession() noexcept
{
    Session().reset();
    DeleteDialog();
}

TKermit *SeriesKermit()
{
    const TTransferSession *S = CurrentSession();
    return S != nullptr && !S->Serving() ? &S->Kermit() : nullptr;
}

TTransferWatch *CurrentWatch()
{
    const TTransferSession *S = CurrentSession();
    return S != nullptr ? S->Watch() : nullptr;
}

} // namespace nuxkerm::library
