// Who a file belongs to and where it stands, for the decisions a server on a
// machine shared with other users takes before it moves, replaces or
// serves a file.
#pragma once

#include <string>

namespace nuxkerm::files {

// True when A and B name the same place: the same name in the same
// folder (folders compared as the paths they resolve to), or the same file.
// A name that does not exist yet can be the same place as another.
bool SameLocation(const std::string &A, const std::string &B);

// True when the file at Path (the name itself, not what a link leads to)
// belongs to another user in a sticky folder of another user, where this
// process may neither rename it nor replace it.
bool PinnedByItsOwner(const std::string &Path);

// True when the symbolic link at Path belongs to this process's user (the
// rule the kernel's protected_symlinks applies in sticky folders): a link
// someone else planted is not followed to serve a file. A name that is no
// link, or that does not exist, is true.
bool LinkTrusted(const std::string &Path);

} // namespace nuxkerm::files
