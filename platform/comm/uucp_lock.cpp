#include "comm/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace nuxkerm::comm::uucp {

namespace {

// A lock file is a few bytes; anything longer is not one to read.
constexpr std::size_t kMaxLockBytes = 64;
// Stale locks removed before the lock is given up on: each round is a race
// lost to another opener, which ends as soon as one holds it.
constexpr int kTakeTries = 8;
// A lock file that holds no id is taken for one being written for this
// long after its last change, and for stale after.
constexpr time_t kUnwrittenSeconds = 2;

// The id in a lock file's bytes: ASCII digits (leading spaces, a newline
// behind), or the old binary form of four bytes. 0 when there is none.
pid_t ParsePid(const char *Bytes, std::size_t N)
{
    if (N == sizeof(int) && (Bytes[0] < ' ' || static_cast<unsigned char>(Bytes[0]) > '~')) {
        int Binary = 0;
        std::memcpy(&Binary, Bytes, sizeof Binary);
        return Binary > 0 ? Binary : 0;
    }
    const std::string Text(Bytes, N);
    char *End = nullptr;
    const long Pid = std::strtol(Text.c_str(), &End, 10);
    while (End != nullptr && (*End == '\n' || *End == ' ' || *End == '\r'))
        ++End;
    if (End == nullptr || *End != '\0' || Pid <= 0 || Pid > INT_MAX)
        return 0;
    return static_cast<pid_t>(Pid);
}

// The id in the regular file File; 0 when it has none.
pid_t ReadPid(const std::string &File)
{
    const int Fd = ::open(File.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0)
        return 0;
    char Bytes[kMaxLockBytes];
    const ssize_t N = ::read(Fd, Bytes, sizeof Bytes);
    ::close(Fd);
    return N > 0 && static_cast<std::size_t>(N) < sizeof Bytes ? ParsePid(Bytes, static_cast<std::size_t>(N)) : 0;
}

// Removes a stale lock, whatever it is (a link, a directory, a FIFO).
void RemoveStale(const std::string &File, const struct stat &Info)
{
    if (S_ISDIR(Info.st_mode))
        ::rmdir(File.c_str());
    else
        ::unlink(File.c_str());
}

bool Alive(pid_t Pid) { return ::kill(Pid, 0) == 0 || errno == EPERM; }

// The lock file is written whole under a name of its own and linked into
// place, so that no reader ever sees it empty or half written, and the
// link fails when the lock exists.
bool LinkNewLock(const std::string &Dir, const std::string &File, int &Error)
{
    // A name nobody else has: the lock folder is writable by others.
    std::string Temp = Dir + "/LTMP.XXXXXX";
    const int Fd = ::mkostemp(Temp.data(), O_CLOEXEC);
    if (Fd < 0) {
        Error = errno;
        return false;
    }
    char Text[16];
    const int Len = std::snprintf(Text, sizeof Text, "%10d\n", static_cast<int>(::getpid()));
    const bool Written = ::write(Fd, Text, static_cast<std::size_t>(Len)) == Len;
    ::fchmod(Fd, 0644); // readable by all, whatever the umask
    ::close(Fd);
    const bool Linked = Written && ::link(Temp.c_str(), File.c_str()) == 0;
    Error = Written ? errno : EIO;
    ::unlink(Temp.c_str());
    return Linked;
}

} // namespace

std::string LockDirectory()
{
    const char *Env = std::getenv("NUXKERM_LOCK_DIR");
    return Env != nullptr && *Env != '\0' ? Env : "/var/lock";
}

std::string LockFileFor(const std::string &Path)
{
    const std::unique_ptr<char, decltype(&std::free)> Real(::realpath(Path.c_str(), nullptr), &std::free);
    const std::string Device = Real ? Real.get() : Path;
    return LockDirectory() + "/LCK.." + Device.substr(Device.rfind('/') + 1);
}

// Only a regular file holding the id of a live process locks the line: a
// link, a directory or any other thing at the name, a file that holds no
// id (once past the time its writer needs) and one of a process that is
// gone are stale and removed, so that nothing left in the world-writable
// lock folder can deny the line for ever. A lock folder that cannot be
// searched, or is not there, holds no lock. The lock of this process, or
// of its parent (a terminal program that runs this one as its file
// transfer command holds the line for it), is this process's own.
pid_t Holder(const std::string &File)
{
    struct stat Info {};
    if (::lstat(File.c_str(), &Info) != 0)
        return 0;
    if (!S_ISREG(Info.st_mode)) {
        RemoveStale(File, Info);
        return 0;
    }
    const pid_t Pid = ReadPid(File);
    if (Pid == 0) {
        if (std::time(nullptr) - Info.st_mtime < kUnwrittenSeconds)
            return -1;
        RemoveStale(File, Info);
        return 0;
    }
    if (Pid == ::getpid() || Pid == ::getppid())
        return 0;
    if (!Alive(Pid)) {
        RemoveStale(File, Info);
        return 0;
    }
    return Pid;
}

pid_t Take(const std::string &Path, std::string &Taken)
{
    Taken.clear();
    const std::string Dir = LockDirectory();
    if (::access(Dir.c_str(), W_OK | X_OK) != 0)
        return 0;
    const std::string File = LockFileFor(Path);
    for (int Try = 0; Try < kTakeTries; ++Try) {
        int Error = 0;
        if (LinkNewLock(Dir, File, Error)) {
            Taken = File;
            return 0;
        }
        if (Error != EEXIST)
            return 0; // the folder takes no lock after all: flock holds the line
        if (const pid_t Pid = Holder(File); Pid != 0)
            return Pid;
        // Still there: this process's own or its parent's lock, or a stale
        // one that may not be removed (another user's in a sticky folder).
        // The line is used under it; flock holds it.
        struct stat Info {};
        if (::lstat(File.c_str(), &Info) == 0)
            return 0;
    }
    return -1;
}

void Release(const std::string &File)
{
    if (!File.empty() && ReadPid(File) == ::getpid())
        ::unlink(File.c_str());
}

} // namespace nuxkerm::comm::uucp
