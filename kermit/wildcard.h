// The patterns a client's GET and REMOTE DIRECTORY may carry: '*' stands for
// any run of characters, '?' for any one, everything else for itself.
#pragma once

#include <string_view>

namespace nuxkerm {

bool HasWildcard(std::string_view Pattern);

// True when Pattern matches the whole of Name. As in a shell, a name that
// starts with '.' is matched only by a pattern that starts with '.': hidden
// files are not served by "*".
bool WildcardMatch(std::string_view Pattern, std::string_view Name);

} // namespace nuxkerm
