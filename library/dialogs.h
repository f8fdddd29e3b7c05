// The dialogs on a screen (forms/dialogs.h), reached only when someone can
// see them. In the shared library they come from a shared object of their
// own beside it, loaded on first use, so that a run without a display loads
// neither them nor Qt Gui and Widgets.
#pragma once

namespace nuxkerm::forms {
class TDialogs;
}

namespace nuxkerm::library {

// The dialogs, loaded now when they are not yet; throws std::runtime_error
// when they cannot be.
forms::TDialogs &Dialogs();

// The dialogs when they are loaded already, else null.
forms::TDialogs *LoadedDialogs();

// Where the dialogs come from: linked in, or loaded (one of
// dialogs_linked.cpp, dialogs_loaded.cpp is built in). Throws
// std::runtime_error when they cannot be had.
forms::TDialogs &FindDialogs();

} // namespace nuxkerm::library
