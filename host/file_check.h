// Whether a file can be sent. The library answers a missing file with the
// same result as a file sent in full, so the program looks at each first.
#pragma once

#include <cstddef>
#include <string>

namespace nuxkerm::host {

// The library uses only the first 255 characters of a path; a longer one
// would make it test and send some other path.
inline constexpr size_t MaxPathLength = 255;

enum class FileProblem {
    None,
    Missing,    // nothing at the path
    NotRegular, // a directory, device, pipe, ...
    Unreadable, // a regular file that cannot be opened for reading
    TooLong,    // longer than MaxPathLength
};

struct FileCheck {
    FileProblem Problem = FileProblem::None;
    int Errno = 0;
};

FileCheck CheckFile(const std::string &Path);

// "no such file", "not a regular file", ...
std::string Describe(const FileCheck &Check);

} // namespace nuxkerm::host
