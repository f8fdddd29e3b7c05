#include "library/dialogs.h"

#include "app/owner.h"
#include "forms/dialogs.h"

namespace nuxkerm::library {

namespace {
forms::TDialogs *Found = nullptr;
} // namespace

// The dialogs' side keeps its own record of the owner window; it is told
// the one the host named before, and each one after (parent_window.cpp).
forms::TDialogs &Dialogs()
{
    if (Found == nullptr) {
        forms::TDialogs &D = FindDialogs();
        D.SetOwnerWindow(app::OwnerWindow());
        Found = &D;
    }
    return *Found;
}

forms::TDialogs *LoadedDialogs() { return Found; }

} // namespace nuxkerm::library
