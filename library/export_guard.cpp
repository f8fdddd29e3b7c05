#include "library/export_guard.h"

#include <stdexcept>

#include "app/application.h"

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
    app::InstallDialogErrorReporter();
    Installed = true;
}

QApplication &RequireApplication()
{
    QApplication *App = app::EnsureApplication();
    if (App == nullptr)
        throw std::runtime_error("the host runs a QCoreApplication; the transfer dialogs need a QApplication");
    return *App;
}

TTransferCall::TTransferCall() { Running = true; }

TTransferCall::~TTransferCall() { Running = false; }

bool TransferCallRunning() { return Running; }

} // namespace nuxkerm::library
