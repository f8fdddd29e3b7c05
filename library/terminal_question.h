// The File Already Exists question asked on the terminal, with the
// dialog's two answers: overwrite the old file, or store the new one under
// another name (typed; Enter alone keeps the old file and stores the new
// one beside it under a free name); and two more: skip the file, or abort.
#pragma once

#include <memory>

#include "kermit/overwrite_question.h"

namespace nuxkerm::library {

class TTransferWatch;

// A question for Watch's terminal; Watch must have its keys.
std::unique_ptr<TOverwriteQuestion> MakeTerminalQuestion(TTransferWatch &Watch);

} // namespace nuxkerm::library
