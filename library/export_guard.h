// What every export body runs inside. The host calls through a C interface,
// so nothing raised in the library may leave an export: an error is
// reported where the user can see it (a message box on a display, standard
// error without one) and the export returns what its documentation says.
#pragma once

#include "app/report.h"

namespace nuxkerm::library {

// The reporter the exports' errors reach; installed once, on the first call.
void InstallExportReporter();

// Runs Body; an error that leaves it is reported and swallowed. True when
// Body completed.
template <class F>
bool RunExport(F &&Body) noexcept
{
    return app::RunGuarded([&] {
        InstallExportReporter();
        Body();
    });
}

// The application object the transfers run in: the host's QApplication, or
// one made now (a plain QCoreApplication without a display). Throws
// std::runtime_error in a host that runs a plain QCoreApplication, where no
// dialog can exist, and when the dialogs a display needs cannot be loaded.
void RequireApplication();

// Marks a transfer export (KERMSENDFILE, KERMSENDDONE, KERMSERVER) as
// running for its lifetime. The transfers pump the host's events, so a host
// window procedure can call an export in the middle of one; such a call is
// refused (TransferCallRunning tells) rather than let it tear down the
// dialog and engine that the running call still uses.
class TTransferCall {
public:
    TTransferCall();
    ~TTransferCall();
    TTransferCall(const TTransferCall &) = delete;
    TTransferCall &operator=(const TTransferCall &) = delete;
};
bool TransferCallRunning();

} // namespace nuxkerm::library
