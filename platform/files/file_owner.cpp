/*
 * Answers questions about ownership and place from the file system's current state; nothing is
 * cached or changed, so an answer can be outdated once the call returns.
 */
#include "files/file_owner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "files/listing.h"

namespace nuxkerm::files {

namespace {

std::string Resolved(const std::string &Dir)
{
    const std::unique_ptr<char, decltype(&std::free)> Real(::realpath(Dir.c_str(), nullptr), &std::free);
    return Real ? std::string(Real.get()) : Dir;
}

// Without a slash, npos + 1 wraps to 0 and the whole name comes back.
std::string LastPart(const std::string &Path) { return Path.substr(Path.rfind('/') + 1); }

} // namespace

bool SameLocation(const std::string &A, const std::string &B)
{
    if (A.empty() || B.empty())
        return false;
    struct stat InfoA {}, InfoB {};
    if (::lstat(A.c_str(), &InfoA) == 0 && ::lstat(B.c_str(), &InfoB) == 0 && InfoA.st_dev == InfoB.st_dev &&
        InfoA.st_ino == InfoB.st_ino)
        return true;
    // Only the folders are resolved, so names not yet created still compare: /a/x equals /b/x when
    // /b links to /a.
    return LastPart(A) == LastPart(B) && Resolved(DirectoryPart(A)) == Resolved(DirectoryPart(B));
}

bool PinnedByItsOwner(const std::string &Path)
{
    const uid_t Me = ::geteuid();
    struct stat File {}, Dir {};
    if (Me == 0 || ::lstat(Path.c_str(), &File) != 0 || ::stat(DirectoryPart(Path).c_str(), &Dir) != 0)
        return false;
    // Owning either the file or the folder lifts the sticky bit's restriction, so both must be
    // foreign.
    return (Dir.st_mode & S_ISVTX) != 0 && File.st_uid != Me && Dir.st_uid != Me;
}

bool LinkTrusted(const std::string &Path)
{
    struct stat Info {};
    if (::lstat(Path.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode))
        return true;
    return Info.st_uid == ::geteuid();
}

} // namespace nuxkerm::files
