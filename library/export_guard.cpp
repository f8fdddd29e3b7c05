#include "library/export_guard.h"

#include <stdexcept>

#include <QCoreApplication>

#include "app/app_object.h"
#include "app/report.h"
#include "app/standard_error.h"
#include "forms/dialogs.h"
#include "library/dialogs.h"

namespace nuxkerm::library {

namespace {
bool Running = false;
} // namespace

// Installed once only: a report can pump events (its message box is
// modal), and a nested export must not replace the reporter while it runs.
void InstallExportReporter()
{
    static bool Installed = false;
    if (Installed)
        return;
    // A message box where someone can see it; standard error otherwise.
    app::setErrorReporter([](const std::string &Message) {
        forms::TDialogs *Shown = LoadedDialogs();
        if (Shown != nullptr && app::HasDisplay())
            Shown->ShowError(Message);
        else
            app::ErrorLine("nuxkerm: " + Message);
    });
    Installed = true;
}

// Without a display the library's own application object is a plain
// QCoreApplication, and nothing of the dialogs is loaded; with one (or in a
// host with a QApplication of its own) the dialogs are loaded and live in a
// QApplication.
void RequireApplication()
{
    const QCoreApplication *App = QCoreApplication::instance();
    if (App == nullptr && app::WouldBeHeadless()) {
        app::EnsureCoreApplication();
        return;
    }
    if (App != nullptr && !app::IsWidgetApplication()) {
        if (app::IsOurApplication())
            return; // made here, without a display
        throw std::runtime_error("the host runs a QCoreApplication; the transfer dialogs need a QApplication");
    }
    if (!Dialogs().EnsureApplication())
        throw std::runtime_error("the dialogs found no QApplication to live in");
}

TTransferCall::TTransferCall() { Running = true; }

TTransferCall::~TTransferCall() { Running = false; }

bool TransferCallRunning() { return Running; }

} // namespace nuxkerm::library
