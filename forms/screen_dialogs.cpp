// The dialogs on a screen: TDialogs as the widgets give it, and the entry
// by which the library reaches them. Built into the dialogs' shared object
// (and linked directly into the tests).
#include <cstring>

#include "app/application.h"
#include "app/owner.h"
#include "comm/devices.h"
#include "forms/dialogs.h"
#include "forms/overwrit.h"
#include "forms/setcomm.h"
#include "forms/transdlg_window.h"
#include "kermit/scope_exit.h"
#include "serial/serivo.h"

namespace nuxkerm::forms {

namespace {

class TScreenDialogs final : public TDialogs {
public:
    bool EnsureApplication() override
    {
        static bool Reporting = false;
        if (app::EnsureApplication() == nullptr)
            return false;
        // Errors in the dialogs' own handlers go to a message box too.
        if (!Reporting) {
            app::InstallDialogErrorReporter();
            Reporting = true;
        }
        return true;
    }

    void SetOwnerWindow(NUXKERM_WINDOW Wnd) override { app::SetOwnerWindow(Wnd); }

    void SetDevicePaths(const std::vector<std::string> &Paths) override
    {
        for (std::size_t I = 0; I < Paths.size() && I < comm::table::Devices.size(); ++I)
            comm::detail::SetDevicePath(comm::table::Devices[I], Paths[I]);
    }

    std::unique_ptr<TFileTransferView> MakeFileTransferView(TFileTransferHandlers &Dialog) override
    {
        return std::make_unique<TFileTransferWindow>(Dialog);
    }

    // Offscreen nobody could answer it: the engine places the file as it
    // does with nobody to ask.
    std::unique_ptr<TOverwriteQuestion> MakeOverwriteQuestion() override
    {
        if (!app::HasDisplay())
            return nullptr;
        return std::make_unique<TOverwriteForm>();
    }

    bool RunCommSettings(DCB &Settings, DCB &PortSettings, std::function<void()> Server) override
    {
        if (SetCommForm != nullptr)
            return false;
        app::SetScreenCursor(app::crHourGlass);
        // Whatever happens, the dialog goes and the reference is emptied; an
        // error goes on afterwards with PortSettings as it was. FormShow
        // gives the cursor back; a dialog that failed before it was shown
        // leaves that to this block.
        const ScopeExit Free{[] {
            delete SetCommForm;
            SetCommForm = nullptr;
            if (app::ScreenCursor() == app::crHourGlass)
                app::SetScreenCursor(app::crDefault);
        }};
        SetCommForm = new TSetCommForm(nullptr, PortSettings, std::move(Server));
        TSetCommForm &Form = *SetCommForm;
        Form.FComm->SetDCB(Settings);
        if (Form.ShowModal() == mrOk) {
            Form.FComm->GetDCB(Settings);
        } else {
            // Ended some other way than OK (the dialog offers none, but the
            // platform might): the host's record stays as it was, and the
            // port is closed here as OK would have, not left to the form's
            // destruction.
            Form.FComm->Close();
        }
        return true;
    }

    void ShowError(const std::string &Message) override { app::MessageBox(Message, "NUXKERM", app::MB_OK); }
};

} // namespace

} // namespace nuxkerm::forms

extern "C" __attribute__((visibility("default"))) nuxkerm::forms::TDialogs *nuxkerm_dialogs()
{
    static nuxkerm::forms::TScreenDialogs Dialogs;
    return &Dialogs;
}
