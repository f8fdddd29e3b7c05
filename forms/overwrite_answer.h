// The File Already Exists question as the library hands it to the engine:
// the dialog where someone can answer it, none where nobody can.
#pragma once

#include <memory>

#include "kermit/overwrite_question.h"

namespace nuxkerm::forms {

// With a display: a question backed by the File Already Exists dialog.
// Without one (the offscreen platform, or a host without a QApplication):
// no question, and the engine places the file as it does with nobody to
// ask (the old file kept as NAME.~N~, the new one under the name).
std::unique_ptr<TOverwriteQuestion> MakeOverwriteQuestion();

} // namespace nuxkerm::forms
