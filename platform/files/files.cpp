#include "files/files.h"

#include "files/file_owner.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuxkerm::files {

namespace {

std::string ErrnoText(int Error) { return std::strerror(Error); }

[[noreturn]] void ThrowErrno(const std::string &Path, int Error) { throw FileError(Path, ErrnoText(Error)); }

// Opens without blocking, then makes the descriptor blocking again. A FIFO
// (or a device that waits for carrier) would otherwise hang the UI thread in
// open(); a FIFO nobody writes to reads as empty, and one nobody reads from
// cannot be created over.
// -1 with errno when the file cannot be opened.
int TryOpen(const std::string &Path, int Flags, mode_t Mode)
{
    int Fd;
    do
        Fd = ::open(Path.c_str(), Flags | O_CLOEXEC | O_NONBLOCK, Mode);
    while (Fd < 0 && errno == EINTR);
    return Fd;
}

int Blocking(const std::string &Path, int Fd)
{
    const int Status = ::fcntl(Fd, F_GETFL);
    if (Status < 0 || ::fcntl(Fd, F_SETFL, Status & ~O_NONBLOCK) < 0) {
        const int Error = errno;
        ::close(Fd);
        ThrowErrno(Path, Error);
    }
    return Fd;
}

int OpenNow(const std::string &Path, int Flags, mode_t Mode = 0)
{
    const int Fd = TryOpen(Path, Flags, Mode);
    if (Fd < 0)
        ThrowErrno(Path, errno);
    return Blocking(Path, Fd);
}

// A link is followed only when it is the user's own before and after the
// open, so that a link swapped in meanwhile is caught too.
int OpenOwnLinksOnly(const std::string &Path)
{
    int Fd = TryOpen(Path, O_RDONLY | O_NOFOLLOW, 0);
    if (Fd < 0 && errno != ELOOP)
        ThrowErrno(Path, errno);
    if (Fd < 0) {
        if (!LinkTrusted(Path))
            throw FileError(Path, kForeignLink);
        Fd = TryOpen(Path, O_RDONLY, 0);
        if (Fd < 0)
            ThrowErrno(Path, errno);
        if (!LinkTrusted(Path)) {
            ::close(Fd);
            throw FileError(Path, kForeignLink);
        }
    }
    return Blocking(Path, Fd);
}

// Limits one read or write to what the system call takes in one go.
constexpr std::size_t MaxTransfer = SSIZE_MAX;

} // namespace

FileError::FileError(std::string FileName, std::string Reason)
    : std::runtime_error(FileName + ": " + Reason), fileName_(std::move(FileName)), reason_(std::move(Reason))
{
}

// Only a regular file is read: a device (a link swapped in for /dev/zero)
// would never end, a FIFO would wait for a writer.
// With Links::OwnOnly a link of another user is not followed.
ReadStream::ReadStream(const std::string &Path, Links Follow) : path_(Path)
{
    fd_ = Follow == Links::Any ? OpenNow(Path, O_RDONLY) : OpenOwnLinksOnly(Path);
    struct stat Info {};
    const bool Known = ::fstat(fd_, &Info) == 0;
    if (!Known || !S_ISREG(Info.st_mode)) {
        const int Error = errno;
        ::close(fd_);
        fd_ = -1;
        if (!Known)
            ThrowErrno(Path, Error);
        throw FileError(Path, S_ISDIR(Info.st_mode) ? "is a directory" : "not a regular file");
    }
    size_ = left_ = Info.st_size;
    mtimeSec_ = Info.st_mtim.tv_sec;
    mtimeNsec_ = Info.st_mtim.tv_nsec;
}

ReadStream::~ReadStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void ReadStream::CheckUnchanged() const
{
    struct stat Info {};
    if (::fstat(fd_, &Info) != 0)
        ThrowErrno(path_, errno);
    if (Info.st_size != size_ || Info.st_mtim.tv_sec != mtimeSec_ || Info.st_mtim.tv_nsec != mtimeNsec_)
        throw FileError(path_, kChangedWhileSent);
}

std::size_t ReadStream::Read(void *Buffer, std::size_t Count)
{
    CheckUnchanged();
    if (Count == 0)
        return 0;
    // At the size it had, one byte more is asked for: the end must really
    // be there (a file whose size says less than it holds is no file to
    // send as it was), and a read that fails there is an error, not the end.
    const long long Want = left_ > 0 ? std::min(static_cast<long long>(std::min(Count, MaxTransfer)), left_) : 1;
    for (;;) {
        const ssize_t Got = ::read(fd_, Buffer, static_cast<std::size_t>(Want));
        if (Got > 0 && left_ > 0) {
            left_ -= Got;
            return static_cast<std::size_t>(Got);
        }
        if (Got == 0 && left_ == 0)
            return 0;
        if (Got >= 0) // shorter or longer than it was when opened
            throw FileError(path_, kChangedWhileSent);
        if (errno != EINTR)
            ThrowErrno(path_, errno);
    }
}

std::string CurrentDirectory()
{
    // A path may be longer than PATH_MAX; the buffer grows until it fits.
    std::vector<char> Buffer(256);
    for (;;) {
        if (::getcwd(Buffer.data(), Buffer.size()) != nullptr)
            return Buffer.data();
        if (errno != ERANGE)
            return {}; // the directory was removed, or cannot be named
        Buffer.resize(Buffer.size() * 2);
    }
}

bool SetCurrentDirectory(const std::string &Path) { return ::chdir(Path.c_str()) == 0; }

bool IsOrdinaryFile(const std::string &Path)
{
    struct stat Info {};
    return ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

bool IsDirectory(const std::string &Path)
{
    struct stat Info {};
    return ::lstat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

bool FileExists(const std::string &Path)
{
    struct stat Info {};
    return ::lstat(Path.c_str(), &Info) == 0;
}

namespace {

bool IsContinuation(char C) { return (static_cast<unsigned char>(C) & 0xC0) == 0x80; }
bool IsLead(char C) { return static_cast<unsigned char>(C) >= 0xC0; }

} // namespace

std::string CutName(std::string_view Name, std::size_t Max)
{
    if (Name.size() <= Max)
        return std::string(Name);
    // Back over the continuation bytes of the sequence that the cut falls
    // into, to its lead byte; a UTF-8 sequence has at most three of them.
    std::size_t Cut = Max;
    while (Cut > 0 && Max - Cut < 3 && IsContinuation(Name[Cut]))
        --Cut;
    if (Cut == Max || !IsLead(Name[Cut]))
        Cut = Max;
    return std::string(Name.substr(0, Cut));
}

std::string FileNamePart(std::string_view Path)
{
    const std::size_t Separator = Path.find_last_of("/\\:");
    return std::string(Separator == std::string_view::npos ? Path : Path.substr(Separator + 1));
}

} // namespace nuxkerm::files
