#include "library/transfer_session.h"

#include "app/app_object.h"
#include "comm/device_table.h"
#include "comm/uucp_lock.h"
#include "forms/dialogs.h"
#include "forms/transdlg.h"
#include "kermit/kermit.h"
#include "library/dialogs.h"
#include "library/face_settings.h"
#include "library/port_settings.h"
#include "library/terminal_keys.h"
#include "library/terminal_question.h"
#include "library/transfer_watch.h"
#include "serial/serivo.h"

namespace nuxkerm::library {

namespace {

// Never destroyed: a host that ends without KERMSENDDONE leaves its session
// to the process's end, when the application object its dialog's window
// lives in may be gone.
std::unique_ptr<TTransferSession> &Session()
{
    static auto *Held = new std::unique_ptr<TTransferSession>();
    return *Held;
}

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

// The dialog, with a window where someone can see it. Without a display it
// keeps its state, its captions and its handlers, and is shown and hidden
// as always, with no widget at all.
std::unique_ptr<forms::TFileTransfer> MakeDialog()
{
    auto Dialog = std::make_unique<forms::TFileTransfer>();
    if (app::HasDisplay())
        Dialog->SetView(Dialogs().MakeFileTransferView(*Dialog));
    return Dialog;
}

} // namespace

TTransferSession::TTransferSession(bool Serving)
    : Dialog_(MakeDialog()), Kermit_(std::make_unique<TKermit>()), Serving_(Serving)
{
    try {
        const TFaceSettings Settings = CurrentFaceSettings();
        Kermit_->Collision = Settings.Collision;
        Kermit_->AllowHidden = Settings.AllowHidden;
    Kermit_->Prefixing = Settings.Prefixing;
        Kermit_->ProtectedNames = ProtectedNames(Settings);
        // On a display the dialog asks; without one, the terminal the
        // transfer was started from, when its keys are there; else nobody.
        Kermit_->OverwriteQuestion = []() -> std::unique_ptr<TOverwriteQuestion> {
            TTransferWatch *Watch = CurrentWatch();
            if (!app::HasDisplay() && Watch != nullptr && Watch->Keys() != nullptr && Watch->Keys()->Active())
                return MakeTerminalQuestion(*Watch);
            return app::HasDisplay() ? Dialogs().MakeOverwriteQuestion() : nullptr;
        };
        Dialog_->FComm->SetDCB(PortSettings());
        Kermit_->AttachComm(Dialog_->FComm);
        Dialog_->AttachKermit(Kermit_.get());
        Watch_ = std::make_unique<TTransferWatch>(*Dialog_, *Kermit_, Settings);
        Kermit_->ServerMode = Serving;
    } catch (...) {
        TakeApart();
        throw;
    }
}

TTransferSession::~TTransferSession() { TakeApart(); }

void TTransferSession::TakeApart() noexcept
{
    if (Dialog_ == nullptr)
        return;
    Dialog_->FComm->Close();
    Watch_.reset();
    Kermit_.reset();
    Dialog_->FKermit = nullptr;
    Dialog_.reset();
}

TTransferSession &StartSession(bool Serving)
{
    Session() = std::make_unique<TTransferSession>(Serving);
    return *Session();
}

TTransferSession *CurrentSession() { return Session().get(); }

void EndSession() noexcept { Session().reset(); }

forms::TFileTransfer *CurrentDialog()
{
    const TTransferSession *S = CurrentSession();
    return S != nullptr ? &S->Dialog() : nullptr;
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
