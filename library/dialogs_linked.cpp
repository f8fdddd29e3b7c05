// The dialogs linked into the program, as the tests have them.
#include "forms/dialogs.h"
#include "library/dialogs.h"

extern "C" nuxkerm::forms::TDialogs *nuxkerm_dialogs();

namespace nuxkerm::library {

forms::TDialogs &FindDialogs() { return *nuxkerm_dialogs(); }

} // namespace nuxkerm::library
