// The dialogs that need a screen, behind one interface: the File
// Transferring dialog's window, the File Already Exists question, the
// Communication Settings dialog, the error message box. The library asks
// for them only where someone can see them; a run without a display never
// loads them, nor Qt Gui and Widgets with them. Qt Core only: the widgets
// implement it (screen_dialogs.cpp), in a shared object of their own that
// the library loads when it is first needed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nuxkerm.h"

namespace nuxkerm {
class TOverwriteQuestion;
}

namespace nuxkerm::forms {

class TFileTransferHandlers;
class TFileTransferView;

class TDialogs {
public:
    virtual ~TDialogs() = default;

    // The QApplication the dialogs live in: the host's, or one made now.
    // False when the host runs an application object without widgets.
    virtual bool EnsureApplication() = 0;
    // What the library was told that the dialogs' side must know too: the
    // host's owner window and the devices the ports lead to.
    virtual void SetOwnerWindow(NUXKERM_WINDOW Wnd) = 0;
    // Paths: one per device of comm/device_table.h, in its order.
    virtual void SetDevicePaths(const std::vector<std::string> &Paths) = 0;

    // The File Transferring dialog's window over Dialog.
    virtual std::unique_ptr<TFileTransferView> MakeFileTransferView(TFileTransferHandlers &Dialog) = 0;
    // The File Already Exists dialog, as the engine asks it.
    virtual std::unique_ptr<TOverwriteQuestion> MakeOverwriteQuestion() = 0;
    // The Communication Settings dialog, modal, on Settings (the host's
    // record), with PortSettings the library's; its Server button runs
    // Server. False when one is showing already (nothing is done).
    virtual bool RunCommSettings(DCB &Settings, DCB &PortSettings, std::function<void()> Server) = 0;
    // An error in a message box.
    virtual void ShowError(const std::string &Message) = 0;
};

// The entry the dialogs' shared object exports: its one TDialogs.
using TDialogsEntry = TDialogs *(*)();
inline constexpr const char *kDialogsEntryName = "nuxkerm_dialogs";

} // namespace nuxkerm::forms
