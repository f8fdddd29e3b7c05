#include "files/received_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/files.h"
#include "files/listing.h"

namespace nuxkerm::files {

namespace {

// One file name, as Linux takes it (NAME_MAX).
constexpr std::size_t kNameMax = 255;
// Tries at a hidden name before giving up: each clash is with a file that
// appeared under a random name, which only someone guessing names causes.
constexpr int kHiddenTries = 64;
constexpr std::size_t kMaxTransfer = SSIZE_MAX;

[[noreturn]] void Fail(const std::string &Path, int Error) { throw FileError(Path, std::strerror(Error)); }

// What stops a file from taking a name another user's file stands under.
bool RefusedByOwner(int Error) { return Error == EPERM || Error == EACCES; }

std::string RandomTag()
{
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char Bytes[6] = {};
    if (::getrandom(Bytes, sizeof Bytes, 0) != static_cast<ssize_t>(sizeof Bytes)) {
        static unsigned Counter = 0;
        const unsigned Seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++Counter;
        for (std::size_t I = 0; I < sizeof Bytes; ++I)
            Bytes[I] = static_cast<unsigned char>(Seed >> (I * 5));
    }
    std::string Tag;
    for (const unsigned char B : Bytes)
        Tag += Alphabet[B % (sizeof Alphabet - 1)];
    return Tag;
}

// Renames From to To in Dir unless To exists; false with EEXIST when it
// does. A file system without the no-replace rename gets a link and an
// unlink, which refuse an existing name the same way.
bool MoveNoReplace(int Dir, const std::string &From, const std::string &To)
{
    if (::renameat2(Dir, From.c_str(), Dir, To.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::linkat(Dir, From.c_str(), Dir, To.c_str(), 0) != 0)
        return false;
    ::unlinkat(Dir, From.c_str(), 0);
    return true;
}

// Moves From to the first free Base + Suffix (+ ".~N~"); the name taken, or
// empty (errno set) when the move fails for another reason than a taken name,
// or (errno EEXIST) when kMaxFreeNameTries names were all taken.
std::string MoveToFree(int Dir, const std::string &From, const std::string &Base, const std::string &Suffix,
                       unsigned long long First)
{
    for (unsigned long long N = First; N < First + kMaxFreeNameTries; ++N) {
        const std::string To = SuffixedName(Base, Suffix, N);
        if (MoveNoReplace(Dir, From, To))
            return To;
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

} // namespace

std::string NoFreeNameReason(const std::string &Name)
{
    return "no free name: " + SuffixedName(Name, "", 1) + " to " + SuffixedName(Name, "", kMaxFreeNameTries) +
           " are all taken";
}

std::string SuffixedName(const std::string &Name, const std::string &Suffix, unsigned long long N)
{
    const std::string Tail = Suffix + (N == 0 ? std::string() : ".~" + std::to_string(N) + "~");
    const std::size_t Room = kNameMax > Tail.size() ? kNameMax - Tail.size() : 0;
    return CutName(Name, Room) + Tail;
}

ReceivedFile::ReceivedFile(const std::string &Path) : path_(Path), base_(Path.substr(Path.rfind('/') + 1))
{
    dir_ = ::open(DirectoryPart(Path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0)
        Fail(path_, errno);
    if (base_.empty() || base_ == "." || base_ == "..") {
        ::close(dir_);
        Fail(path_, EISDIR);
    }
    // ".NAME.XXXXXX.part": hidden, and named as unfinished should the
    // program be killed before it can say so itself.
    for (int Try = 0; Try < kHiddenTries && fd_ < 0; ++Try) {
        hidden_ = "." + CutName(base_, kNameMax - 13) + "." + RandomTag() + ".part";
        // 0666 less the umask: the permissions any new file of this user gets.
        fd_ = ::openat(dir_, hidden_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST && errno != EINTR)
            break;
    }
    if (fd_ < 0) {
        const int Error = errno;
        ::close(dir_);
        Fail(path_, Error);
    }
}

ReceivedFile::~ReceivedFile()
{
    if (pending_)
        KeepIncomplete();
    if (fd_ >= 0)
        ::close(fd_);
    ::close(dir_);
}

void ReceivedFile::Write(const void *Buffer, std::size_t Count)
{
    if (fd_ < 0)
        Fail(path_, EBADF);
    const auto *Next = static_cast<const unsigned char *>(Buffer);
    while (Count > 0) {
        const ssize_t Put = ::write(fd_, Next, std::min(Count, kMaxTransfer));
        if (Put < 0) {
            if (errno == EINTR)
                continue;
            Fail(path_, errno);
        }
        if (Put == 0) // a file system that takes nothing would loop forever
            Fail(path_, ENOSPC);
        written_ += static_cast<unsigned long long>(Put);
        Next += Put;
        Count -= static_cast<std::size_t>(Put);
    }
}

// close() reports what the file system still has to say (a full disk on a
// network file system, for one). No fsync: a received file is as safe as any
// file a program writes, and a disk flush per file would slow a series of
// small files for nothing the peer could notice.
void ReceivedFile::CloseFile()
{
    if (fd_ < 0)
        return;
    const int Fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close() is interrupted.
    if (::close(Fd) != 0 && errno != EINTR)
        Fail(path_, errno);
}

// With KeepOld a file that appears under the name between the two renames
// is moved aside in turn, so the received file never replaces one.
CompletedFile ReceivedFile::Complete(ExistingFile Existing, unsigned FirstFree)
{
    CloseFile();
    CompletedFile Done{base_, {}};
    bool Free = Existing == ExistingFile::TakeFree;
    if (Existing == ExistingFile::Replace) {
        if (::renameat(dir_, hidden_.c_str(), dir_, base_.c_str()) != 0) {
            if (!RefusedByOwner(errno))
                Fail(path_, errno);
            Free = true;
            FirstFree = 1;
        }
    } else if (Existing == ExistingFile::KeepOld) {
        while (!Free && !MoveNoReplace(dir_, hidden_, base_)) {
            if (errno != EEXIST)
                Fail(path_, errno);
            std::string Moved = MoveToFree(dir_, base_, base_, "", 1);
            if (Moved.empty() && errno == EEXIST)
                throw FileError(path_, NoFreeNameReason(base_));
            if (Moved.empty() && RefusedByOwner(errno)) {
                Free = true;
                FirstFree = 1;
            } else if (Moved.empty() && errno != ENOENT) {
                Fail(path_, errno);
            } else if (!Moved.empty()) {
                Done.OldKeptAs = std::move(Moved);
            }
        }
    }
    if (Free) {
        Done.StoredAs = MoveToFree(dir_, hidden_, base_, "", FirstFree);
        if (Done.StoredAs.empty() && errno == EEXIST)
            throw FileError(path_, NoFreeNameReason(base_));
        if (Done.StoredAs.empty())
            Fail(path_, errno);
    }
    pending_ = false;
    return Done;
}

std::string ReceivedFile::KeepIncomplete() noexcept
{
    pending_ = false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    std::string Kept;
    if (written_ > 0)
        Kept = MoveToFree(dir_, hidden_, base_, ".part", 0);
    if (Kept.empty())
        ::unlinkat(dir_, hidden_.c_str(), 0);
    return Kept;
}

bool ReceivedFile::SetModified(std::int64_t Seconds) noexcept
{
    struct timespec Times[2] = {};
    Times[0].tv_sec = static_cast<time_t>(Seconds);
    Times[1].tv_sec = static_cast<time_t>(Seconds);
    return fd_ >= 0 && ::futimens(fd_, Times) == 0;
}

void ReceivedFile::Discard() noexcept
{
    pending_ = false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    ::unlinkat(dir_, hidden_.c_str(), 0);
}

} // namespace nuxkerm::files
