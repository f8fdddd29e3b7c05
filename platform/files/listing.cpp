/*
 * Looks up file facts, folder contents and free space through system calls, with path splitting
 * done on the text alone; failed lookups give an empty result, not a FileError.
 */
#include "files/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <memory>

namespace nuxkerm::files {

std::optional<FileFacts> Facts(const std::string &Path)
{
    struct stat Info {};
    if (::stat(Path.c_str(), &Info) != 0)
        return std::nullopt;
    return FileFacts{static_cast<std::uint64_t>(Info.st_size), static_cast<std::int64_t>(Info.st_mtime)};
}

std::vector<std::string> RegularFilesHere()
{
    std::vector<std::string> Names;
    const std::unique_ptr<DIR, int (*)(DIR *)> Dir(::opendir("."), ::closedir);
    if (!Dir)
        return Names;
    while (const dirent *E = ::readdir(Dir.get())) {
        struct stat Info {};
        // Bare names resolve because the folder read is the current one; "." and ".." drop out as
        // directories, dangling links because stat fails.
        if (::stat(E->d_name, &Info) == 0 && S_ISREG(Info.st_mode))
            Names.emplace_back(E->d_name);
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::string DirectoryPart(const std::string &Path)
{
    const std::size_t Slash = Path.find_last_of('/');
    if (Slash == std::string::npos)
        return ".";
    // For "/a" the slash is at 0, and cutting there would leave an empty string.
    return Slash == 0 ? "/" : Path.substr(0, Slash);
}

std::optional<std::uint64_t> FreeSpace(const std::string &Dir)
{
    struct statvfs Info {};
    if (::statvfs(Dir.c_str(), &Info) != 0)
        return std::nullopt;
    // f_bavail counts units of f_frsize: 1000 units of 4096 give 4096000 bytes.
    return static_cast<std::uint64_t>(Info.f_bavail) * Info.f_frsize;
}

} // namespace nuxkerm::files
