// What the peer is told of a file error: the bare name and the reason, not
// the directories of this side.
#pragma once

#include <string>

#include "files/files.h"

namespace nuxkerm {

inline std::string ErrorText(const files::FileError &E)
{
    return files::FileNamePart(E.FileName()) + ": " + E.Reason();
}

} // namespace nuxkerm
