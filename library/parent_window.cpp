// KERMSETPARENTWND: the owner window of the dialogs created from now on.
#include "app/owner.h"
#include "nuxkerm.h"

void KERMSETPARENTWND(NUXKERM_WINDOW Wnd)
{
    nuxkerm::app::SetOwnerWindow(Wnd);
}
