#include "library/transfer_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/listing.h"

namespace nuxkerm::library {

namespace {

// Bytes that pass as they are: none of them means anything to a shell, so
// that a line appended to a script (the log's name planted as a link to
// one, or the log shown through a shell) runs nothing a peer chose.
bool PassesAsIs(unsigned char C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
           std::strchr(" .,_-+:/", C) != nullptr;
}

// Why the log open as Fd may not be written, or null: only a regular file
// of this user with no other name, so that no other file is appended to
// through a link, a hard link or a file someone else made under the name.
const char *LogRefusal(int Fd)
{
    struct stat Info {};
    if (::fstat(Fd, &Info) != 0)
        return std::strerror(errno);
    if (!S_ISREG(Info.st_mode))
        return "not a regular file";
    if (Info.st_uid != ::geteuid())
        return "owned by another user";
    if (Info.st_nlink != 1)
        return "has another name (a hard link)";
    return nullptr;
}

// Why the folder of Path may not hold the log, or null: one that others may
// write and that is not sticky lets them swap the log for anything.
const char *FolderRefusal(const std::string &Path)
{
    struct stat Info {};
    if (::stat(files::DirectoryPart(Path).c_str(), &Info) != 0)
        return std::strerror(errno);
    if ((Info.st_mode & S_IWOTH) != 0 && (Info.st_mode & S_ISVTX) == 0)
        return "in a folder others may write";
    return nullptr;
}

} // namespace

std::string LogField(std::string_view Text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string Out;
    Out.reserve(Text.size());
    for (const char C : Text) {
        const auto B = static_cast<unsigned char>(C);
        if (PassesAsIs(B)) {
            Out += C;
        } else {
            Out += '%';
            Out += Hex[B >> 4];
            Out += Hex[B & 0xF];
        }
    }
    return Out;
}

std::string LogLine(const TLogEntry &E)
{
    std::array<char, 32> Time{};
    std::tm Utc{};
    ::gmtime_r(&E.When, &Utc);
    std::strftime(Time.data(), Time.size(), "%Y-%m-%dT%H:%M:%SZ", &Utc);
    std::array<char, 24> Seconds{};
    std::snprintf(Seconds.data(), Seconds.size(), "%u.%u", E.ElapsedMs / 1000, (E.ElapsedMs % 1000) / 100);
    return std::string(Time.data()) + '\t' + E.Direction + '\t' + LogField(E.LineName) + '\t' +
           LogField(E.LocalName) + '\t' + std::to_string(E.Bytes) + '\t' + Seconds.data() + '\t' + E.Result + '\t' +
           LogField(E.Reason) + '\n';
}

bool AppendToLog(const std::string &Path, const TLogEntry &Entry, std::string &Error)
{
    if (const char *Why = FolderRefusal(Path); Why != nullptr) {
        Error = Why;
        return false;
    }
    // Never through a link, and without waiting on a FIFO planted there.
    const int Fd =
        ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (Fd < 0) {
        Error = errno == ELOOP ? "a symbolic link" : errno == ENXIO ? "not a regular file" : std::strerror(errno);
        return false;
    }
    if (const char *Why = LogRefusal(Fd); Why != nullptr) {
        ::close(Fd);
        Error = Why;
        return false;
    }
    const std::string Line = LogLine(Entry);
    const ssize_t N = ::write(Fd, Line.data(), Line.size());
    const int WriteErrno = errno;
    const bool Closed = ::close(Fd) == 0;
    if (N != static_cast<ssize_t>(Line.size()) || !Closed) {
        Error = N < 0 ? std::strerror(WriteErrno) : "short write";
        return false;
    }
    return true;
}

} // namespace nuxkerm::library
