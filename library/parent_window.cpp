// KERMSETPARENTWND: the owner window of the dialogs created from now on.
#include "app/owner.h"
#include "forms/dialogs.h"
#include "library/dialogs.h"
#include "nuxkerm.h"

void KERMSETPARENTWND(NUXKERM_WINDOW Wnd)
{
    nuxkerm::app::SetOwnerWindow(Wnd);
    if (nuxkerm::forms::TDialogs *Loaded = nuxkerm::library::LoadedDialogs())
        Loaded->SetOwnerWindow(Wnd);
}
