/*
 * Tests a path for length, existence, type and readability, in that order, and words the first
 * failure for the user.
 */
#include "host/file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nuxkerm::host {

FileCheck CheckFile(const std::string &Path)
{
    if (Path.size() > MaxPathLength)
        return {FileProblem::TooLong, 0};
    // stat follows symbolic links, so a link to a regular file passes and a dangling one is
    // reported as missing.
    struct stat St {};
    if (::stat(Path.c_str(), &St) != 0)
        return {FileProblem::Missing, errno};
    if (!S_ISREG(St.st_mode))
        return {FileProblem::NotRegular, 0};
    // Root passes every permission test of access(2); only an open tells.
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0)
        return {FileProblem::Unreadable, errno};
    ::close(Fd);
    return {};
}

std::string Describe(const FileCheck &Check)
{
    switch (Check.Problem) {
    case FileProblem::None:
        return "readable";
    case FileProblem::Missing:
        // Missing covers every failure of stat. Where the cause is another one, such as EACCES on
        // a parent directory, the system's text is shown instead.
        return Check.Errno == ENOENT || Check.Errno == ENOTDIR ? "no such file" : std::strerror(Check.Errno);
    case FileProblem::NotRegular:
        return "not a regular file";
    case FileProblem::Unreadable:
        return std::string("cannot be read: ") + std::strerror(Check.Errno);
    case FileProblem::TooLong:
        return "path longer than " + std::to_string(MaxPathLength) + " characters";
    }
    return {};
}

} // namespace nuxkerm::host
