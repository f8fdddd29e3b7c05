// COMMSETTINGS: the Communication Settings dialog, modal, on a live port.
#include <cstring>

#include "app/application.h"
#include "app/standard_error.h"
#include "forms/setcomm.h"
#include "kermit/scope_exit.h"
#include "library/export_guard.h"
#include "library/port_settings.h"
#include "nuxkerm.h"
#include "serial/serivo.h"

using namespace nuxkerm;

void COMMSETTINGS(DCB *Settings)
{
    library::RunExport([Settings] {
        // One settings dialog at a time, and none in the middle of a
        // transfer: its port probing would fight the transfer's port.
        if (Settings == nullptr || library::TransferCallRunning() || forms::SetCommForm != nullptr)
            return;
        library::RequireApplication();
        // Without a display nobody could press OK in a dialog the library
        // made for itself: the record stays as it was and is taken as
        // the port settings, as when the dialog ends without OK. A host
        // with its own application object drives its dialogs itself.
        if (!app::HasDisplay() && app::IsOurApplication()) {
            app::ErrorLine("nuxkerm: the Communication Settings dialog needs a display; the settings stay as they "
                           "are");
            std::memcpy(&library::PortSettings(), Settings, sizeof(DCB));
            return;
        }
        app::SetScreenCursor(app::crHourGlass);
        // Whatever happens, the dialog goes and the reference is emptied; an
        // error goes on afterwards with PortSettings as it was. FormShow
        // gives the cursor back; a dialog that failed before it was shown
        // leaves that to this block.
        const ScopeExit Free{[] {
            delete forms::SetCommForm;
            forms::SetCommForm = nullptr;
            if (app::ScreenCursor() == app::crHourGlass)
                app::SetScreenCursor(app::crDefault);
        }};
        forms::SetCommForm = new forms::TSetCommForm(nullptr, library::PortSettings(), [] { KERMSERVER(); });
        forms::TSetCommForm &Form = *forms::SetCommForm;
        Form.FComm->SetDCB(*Settings);
        if (Form.ShowModal() == forms::mrOk) {
            Form.FComm->GetDCB(*Settings);
        } else {
            // Ended some other way than OK (the dialog offers none, but the
            // platform might): the host's record stays as it was, and the
            // port is closed here as OK would have, not left to the form's
            // destruction.
            Form.FComm->Close();
        }
        std::memcpy(&library::PortSettings(), Settings, sizeof(DCB));
    });
}
