// COMMSETTINGS: the Communication Settings dialog, modal, on a live port.
#include <cstring>

#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/standard_error.h"
#include "comm/devices.h"
#include "forms/dialogs.h"
#include "library/dialogs.h"
#include "library/export_guard.h"
#include "library/port_settings.h"
#include "nuxkerm.h"

using namespace nuxkerm;

void COMMSETTINGS(DCB *Settings)
{
    library::RunExport([Settings] {
        // One settings dialog at a time (the dialogs refuse a second), and
        // none in the middle of a transfer: its port probing would fight
        // the transfer's port.
        if (Settings == nullptr || library::TransferCallRunning())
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
        forms::TDialogs &Shown = library::Dialogs();
        std::vector<std::string> Paths;
        for (const comm::table::DeviceEntry &Device : comm::table::Devices)
            Paths.push_back(comm::detail::DevicePath(Device));
        Shown.SetDevicePaths(Paths);
        if (!Shown.RunCommSettings(*Settings, library::PortSettings(), [] { KERMSERVER(); }))
            return;
        std::memcpy(&library::PortSettings(), Settings, sizeof(DCB));
    });
}
