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

std::unique_ptr<TKermit> &SeriesKermit()
{
    static std::unique_ptr<TKermit> Kermit;
    return Kermit;
}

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

std::unique_ptr<TKermit> BindNewKermit(forms::TFileTransfer &Dialog)
{
    auto Kermit = std::make_unique<TKermit>();
    const TFaceSettings Settings = CurrentFaceSettings();
    Kermit->Collision = Settings.Collision;
    Kermit->AllowHidden = Settings.AllowHidden;
    Kermit->ProtectedNames = ProtectedNames(Settings);
    // On a display the dialog asks; without one, the terminal the transfer
    // was started from, when its keys are there; else nobody.
    Kermit->OverwriteQuestion = []() -> std::unique_ptr<TOverwriteQuestion> {
        TTransferWatch *Watch = CurrentWatch().get();
        if (!app::HasDisplay() && Watch != nullptr && Watch->Keys() != nullptr && Watch->Keys()->Active())
            return MakeTerminalQuestion(*Watch);
        return forms::MakeOverwriteQuestion();
    };
    Dialog.FComm->SetDCB(PortSettings());
    Kermit->AttachComm(Dialog.FComm);
    Dialog.AttachKermit(Kermit.get());
    CurrentWatch() = std::make_unique<TTransferWatch>(Dialog, *Kermit, Settings);
    return Kermit;
}

void EndTransfer(std::unique_ptr<TKermit> &Kermit) noexcept
{
    forms::TFileTransfer *Dialog = forms::FileTransfer;
    if (Dialog != nullptr)
        Dialog->FComm->Close();
    CurrentWatch().reset();
    Kermit.reset();
    if (Dialog != nullptr) {
        Dialog->FKermit = nullptr;
        delete Dialog; // empties FileTransfer
    }
    forms::FileTransfer = nullptr;
}

} // namespace nuxkerm::library
