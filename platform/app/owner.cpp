#include "app/owner.h"

namespace nuxkerm::app {

namespace {
NUXKERM_WINDOW Owner = 0; // no owner until the host names one
}

NUXKERM_WINDOW OwnerWindow() { return Owner; }

void SetOwnerWindow(NUXKERM_WINDOW Wnd) { Owner = Wnd; }

} // namespace nuxkerm::app
