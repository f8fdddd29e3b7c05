// The owner window of every parentless dialog: the host's native window id,
// 0 for none. Set by the host; read when a dialog is created.
#pragma once

#include "nuxkerm.h"

namespace nuxkerm::app {

NUXKERM_WINDOW OwnerWindow();
void SetOwnerWindow(NUXKERM_WINDOW Wnd);

} // namespace nuxkerm::app
