/*
 * Starts peer programs for the interop tests, watches through /proc until one waits for input on
 * its line, and ends it with a record of how it went. StartPeer spawns the child as leader of its
 * own session and hands back a Peer owning its pid and pidfd. WaitPeer waits until a deadline,
 * signals the whole process group, reaps the child and clears the pid in the Peer, so it works
 * once per started peer. Destroying or overwriting a Peer that still holds a pid goes through that
 * same path, so a test that stops early leaves no child behind.
 */
#include "peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

extern char **environ;

namespace nuxkerm::interop {

namespace {

// After SIGTERM a peer gets this long to leave before SIGKILL.
constexpr auto TermGrace = std::chrono::milliseconds(1000);

// The default argument reads errno where the call is made. A caller that makes another system call
// first, or gets its error as a return value, passes the number itself.
[[noreturn]] void ThrowErrno(const std::string &What, int Error = errno)
{
    throw std::system_error(Error, std::generic_category(), What);
}

// A file descriptor that closes itself.
class Fd {
public:
    explicit Fd(int Value = -1) : FValue(Value) {}
    Fd(Fd &&Other) noexcept : FValue(std::exchange(Other.FValue, -1)) {}
    // Swapping leaves this object's former descriptor in Other, whose destructor closes it. For
    // "In = OpenOrThrow(...)" the temporary takes the old -1 and closes nothing.
    Fd &operator=(Fd &&Other) noexcept
    {
        std::swap(FValue, Other.FValue);
        return *this;
    }
    ~Fd()
    {
        if (FValue >= 0)
            ::close(FValue);
    }
    int Get() const { return FValue; }

private:
    int FValue;
};

Fd OpenOrThrow(const std::string &Path, int Flags, mode_t Mode = 0644)
{
    int Value = ::open(Path.c_str(), Flags | O_CLOEXEC, Mode);
    if (Value < 0)
        ThrowErrno("open " + Path);
    // With this process's standard streams closed the new descriptor could
    // be 0, 1 or 2, which the child's dup2 calls would overwrite in turn.
    if (Value < 3) {
        // Takes the lowest free number from 3 up: with standard input closed, open gives 0 and
        // this moves it to 3 or above. The errno is saved because the close that follows may
        // change it.
        int Moved = ::fcntl(Value, F_DUPFD_CLOEXEC, 3);
        int Error = errno;
        ::close(Value);
        if (Moved < 0)
            ThrowErrno("fcntl " + Path, Error);
        Value = Moved;
    }
    return Fd(Value);
}

// What `stty raw -echo` does to the device.
void MakeRaw(int Device, const std::string &Path)
{
    termios Tio{};
    if (::tcgetattr(Device, &Tio) != 0)
        ThrowErrno("tcgetattr " + Path);
    ::cfmakeraw(&Tio);
    // A read returns as soon as one byte is there and waits without a time limit until then.
    Tio.c_cc[VMIN] = 1;
    Tio.c_cc[VTIME] = 0;
    if (::tcsetattr(Device, TCSANOW, &Tio) != 0)
        ThrowErrno("tcsetattr " + Path);
}

// Words made only of the listed characters stay bare; others go in single quotes, with each inner
// quote closing, escaping and reopening them: it's becomes 'it'\''s'. An empty word becomes '' so
// that it remains visible.
std::string ShellQuote(const std::string &Word)
{
    if (!Word.empty() && Word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789_-+=/.,:@%") == std::string::npos)
        return Word;
    std::string Quoted = "'";
    for (char C : Word) {
        if (C == '\'')
            Quoted += "'\\''";
        else
            Quoted += C;
    }
    return Quoted + "'";
}

// Argv must not be empty, which StartPeer checks first. The counter runs across the whole process,
// so two peers of the same program in one directory get separate logs, such as 1-socat.log and
// 2-socat.log.
std::filesystem::path DefaultLogPath(const PeerCommand &Command, const std::filesystem::path &WorkDir)
{
    static std::atomic<unsigned> Counter{0};
    std::string Name = std::filesystem::path(Command.Argv.front()).filename().string();
    return WorkDir / ".peer-logs" / (std::to_string(++Counter) + "-" + Name + ".log");
}

// Waits for the child to become reapable, at most until Until. True when it
// has exited (it is not reaped yet).
bool AwaitExit(pid_t Pid, int PidFd, Deadline Until)
{
    for (;;) {
        auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
            Until - std::chrono::steady_clock::now());
        // A pidfd becomes readable when its process exits. Left was cut down to whole
        // milliseconds, so 1 is added to avoid waking just short of the deadline: 2.4 ms left
        // polls for 3. The cap of 60 seconds keeps the value within an int; the loop goes round
        // again for longer waits.
        if (PidFd >= 0) {
            pollfd P{PidFd, POLLIN, 0};
            int Timeout = Left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(Left.count() + 1, 60'000));
            int N = ::poll(&P, 1, Timeout);
            if (N > 0)
                return true;
            if (N < 0 && errno != EINTR)
                ThrowErrno("poll on pidfd");
        } else {
            // WNOWAIT leaves the child for wait4 to reap. With WNOHANG waitid also returns 0 when
            // nothing has exited, so the zeroed si_pid is what tells the two cases apart.
            siginfo_t Info{};
            if (::waitid(P_PID, static_cast<id_t>(Pid), &Info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                Info.si_pid == Pid)
                return true;
            // No pidfd on this kernel: look again shortly, sleeping meanwhile.
            if (Left.count() > 0)
                std::this_thread::sleep_for(std::min(Left, std::chrono::milliseconds(5)));
        }
        // Tested after the look, so a deadline already past still gets one check and finds a child
        // that has exited.
        if (std::chrono::steady_clock::now() >= Until)
            return false;
    }
}

// This process's environment with the given entries replacing or adding to it.
std::vector<std::string> MergedEnvironment(const std::vector<std::string> &Extra)
{
    // Without an '=' find gives npos and the whole entry counts as the name. Names are compared
    // whole: an extra TERM=dumb drops the inherited TERM=xterm but keeps TERMINFO.
    auto NameOf = [](const std::string &Entry) { return Entry.substr(0, Entry.find('=')); };
    std::vector<std::string> Merged;
    for (char **Entry = environ; *Entry != nullptr; ++Entry) {
        std::string Text = *Entry;
        bool Replaced = false;
        for (const auto &E : Extra)
            Replaced = Replaced || NameOf(E) == NameOf(Text);
        if (!Replaced)
            Merged.push_back(std::move(Text));
    }
    Merged.insert(Merged.end(), Extra.begin(), Extra.end());
    return Merged;
}

double Seconds(const timeval &Tv)
{
    return static_cast<double>(Tv.tv_sec) + static_cast<double>(Tv.tv_usec) / 1e6;
}

// A link that cannot be read, for example because the descriptor has just been closed, gives an
// empty string instead of an exception.
std::string LinkTarget(const std::string &Path)
{
    std::error_code Ignored;
    return std::filesystem::read_symlink(Path, Ignored).string();
}

// What the process is blocked in, from /proc/PID/syscall: "NR ARG0 ...".
// Nothing when it runs or the file cannot be read.
std::optional<std::pair<long, unsigned long>> BlockedIn(pid_t Pid)
{
    // For a process blocked in read on descriptor 3 on x86-64 the line starts "0 0x3", which gives
    // {0, 3}. For a running process the file holds the word "running", so reading the number
    // fails.
    std::ifstream In("/proc/" + std::to_string(Pid) + "/syscall");
    long Number = -1;
    std::string Arg0;
    if (!(In >> Number >> Arg0))
        return std::nullopt;
    return std::make_pair(Number, std::stoul(Arg0, nullptr, 16));
}

bool IsWaitForInput(long Number)
{
    // Some architectures have no plain poll or select system call, hence the conditions around
    // those two.
    switch (Number) {
#ifdef SYS_poll
    case SYS_poll:
#endif
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_pselect6:
    case SYS_ppoll:
        return true;
    default:
        return false;
    }
}

// Gone, or a zombie: it will never read again.
bool Exited(pid_t Pid)
{
    std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
    std::string Line;
    if (!std::getline(In, Line))
        return true;
    // The state follows the command name, which is in parentheses and may
    // itself hold spaces and parentheses.
    auto Close = Line.rfind(')');
    // In "12 (a) b) S 1" the last parenthesis is at index 8 and the state at 10. A line too short
    // to hold a state counts as exited.
    return Close == std::string::npos || Close + 2 >= Line.size() || Line[Close + 2] == 'Z' ||
           Line[Close + 2] == 'X';
}

// Device must already be resolved, since the links under /proc name the real path. If the
// directory cannot be opened the loop has no entries and the answer is false.
bool HasOpen(pid_t Pid, const std::string &Device)
{
    std::error_code Error;
    for (const auto &Entry : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", Error)) {
        if (LinkTarget(Entry.path().string()) == Device)
            return true;
    }
    return false;
}

} // namespace

bool HasEnded(const Peer &Running)
{
    std::ifstream Stat("/proc/" + std::to_string(Running.Pid()) + "/stat");
    std::string Pid, Name, State;
    if (!(Stat >> Pid >> Name >> State))
        return true;
    return State == "Z" || State == "X";
}

bool WaitUntilReading(const Peer &Running, const std::string &Device, Deadline Until)
{
    return Running.Started() && WaitUntilReading(Running.Pid(), Device, Until);
}

// Polls the state of this one process; its children are not looked at. False means the device path
// did not resolve, the process is gone, or the deadline passed.
bool WaitUntilReading(pid_t Pid, const std::string &Device, Deadline Until)
{
    std::error_code Error;
    // Links in /proc show the resolved path, so a device given through a symbolic link would never
    // match without this.
    std::string Target = std::filesystem::canonical(Device, Error).string();
    if (Error)
        return false;
    const std::string Fds = "/proc/" + std::to_string(Pid) + "/fd/";
    for (;;) {
        if (Pid <= 0 || Exited(Pid))
            return false;
        if (auto Blocked = BlockedIn(Pid)) {
            // For read the first argument is the descriptor, so the device can be matched exactly.
            // For the poll and select family it is not a single descriptor, so having the device
            // open anywhere has to do.
            if (Blocked->first == SYS_read && LinkTarget(Fds + std::to_string(Blocked->second)) == Target)
                return true;
            if (IsWaitForInput(Blocked->first) && HasOpen(Pid, Target))
                return true;
        }
        if (std::chrono::steady_clock::now() >= Until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Fractions count: 0.25 is 250 ms from now. With 0, WaitPeer looks once and then ends a peer that
// is still running.
Deadline DeadlineIn(double Seconds)
{
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(Seconds));
}

// Text for the log header, the error message and PeerResult only; StartPeer passes Argv to the
// program directly, without a shell.
std::string ShellLine(const PeerCommand &Command)
{
    std::string Line;
    for (const auto &Word : Command.Argv) {
        if (!Line.empty())
            Line += ' ';
        Line += ShellQuote(Word);
    }
    if (!Command.StdioDevice.empty())
        Line += " <" + ShellQuote(Command.StdioDevice) + " >" + ShellQuote(Command.StdioDevice);
    std::string Prefix;
    for (const auto &Entry : Command.Environment)
        Prefix += ShellQuote(Entry) + " ";
    return Prefix + Line;
}

// Reads the log when called, so the file must still exist then for its tail to appear.
std::string PeerResult::Describe() const
{
    std::ostringstream Out;
    switch (How) {
    case Ending::Exited: Out << "exited with status " << ExitCode; break;
    case Ending::Signalled: Out << "killed by signal " << Signal; break;
    case Ending::TimedOut: Out << "did not finish in time and was ended"; break;
    }
    Out << " after " << WallSeconds << " s\n  $ " << Command << "\n  log " << LogPath.string() << ":\n"
        << LogTail(LogPath);
    return Out.str();
}

std::string LogTail(const std::filesystem::path &Path, std::size_t MaxBytes)
{
    std::ifstream In(Path, std::ios::binary);
    if (!In)
        return "(no log)";
    In.seekg(0, std::ios::end);
    auto Size = static_cast<std::size_t>(In.tellg());
    // A 250-byte log with MaxBytes 100 is read from byte 150 and marked with a leading "..."; a
    // shorter one comes back whole.
    std::size_t From = Size > MaxBytes ? Size - MaxBytes : 0;
    In.seekg(static_cast<std::streamoff>(From));
    std::string Text(Size - From, '\0');
    In.read(Text.data(), static_cast<std::streamsize>(Text.size()));
    return (From > 0 ? "...\n" : "") + Text;
}

// The source is left with -1 for both pid and pidfd, so its destructor neither signals nor closes
// what moved here.
Peer::Peer(Peer &&Other) noexcept
    : FPid(std::exchange(Other.FPid, -1)), FPidFd(std::exchange(Other.FPidFd, -1)), FStart(Other.FStart),
      FLogPath(std::move(Other.FLogPath)), FCommand(std::move(Other.FCommand))
{
}

Peer &Peer::operator=(Peer &&Other) noexcept
{
    if (this != &Other) {
        // The peer held so far has to be ended first; once its pid is overwritten nothing could
        // signal or reap it.
        EndGroup();
        FPid = std::exchange(Other.FPid, -1);
        FPidFd = std::exchange(Other.FPidFd, -1);
        FStart = Other.FStart;
        FLogPath = std::move(Other.FLogPath);
        FCommand = std::move(Other.FCommand);
    }
    return *this;
}

Peer::~Peer()
{
    EndGroup();
}

void Peer::EndGroup()
{
    if (FPid > 0) {
        try {
            // A deadline of now ends a running peer at once, yet destruction can still block for
            // TermGrace if the peer does not leave on SIGTERM.
            WaitPeer(*this, std::chrono::steady_clock::now());
        } catch (...) {
            // A destructor has nobody to tell; the group has been signalled.
        }
    }
    // WaitPeer closes the pidfd itself on success; this covers the case where it threw before
    // getting there.
    if (FPidFd >= 0)
        ::close(std::exchange(FPidFd, -1));
}

Peer StartPeer(const PeerCommand &Command, const std::filesystem::path &WorkDir,
               const std::filesystem::path &LogPath)
{
    if (Command.Argv.empty())
        throw std::invalid_argument("StartPeer: empty command");

    Peer Started;
    Started.FCommand = ShellLine(Command);
    Started.FLogPath = LogPath.empty() ? DefaultLogPath(Command, WorkDir) : LogPath;
    std::filesystem::create_directories(Started.FLogPath.parent_path());

    // The child's output goes through this same open file, so it follows the header. An earlier
    // log at the path is emptied.
    Fd Log = OpenOrThrow(Started.FLogPath.string(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND);
    std::string Header = "$ " + Started.FCommand + "\n";
    if (::write(Log.Get(), Header.data(), Header.size()) < 0)
        ThrowErrno("write " + Started.FLogPath.string());

    Fd In;
    if (Command.StdioDevice.empty()) {
        In = OpenOrThrow("/dev/null", O_RDONLY);
    } else {
        // O_NOCTTY keeps the terminal from becoming this process's own controlling terminal. Raw
        // mode belongs to the device, not the descriptor, so it also holds when the child opens
        // the device again.
        In = OpenOrThrow(Command.StdioDevice, O_RDWR | O_NOCTTY);
        MakeRaw(In.Get(), Command.StdioDevice);
    }

    // A program given with a directory is found from here, not from WorkDir.
    std::string Program = Command.Argv.front();
    if (Program.find('/') != std::string::npos)
        Program = std::filesystem::absolute(Program).string();

    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attr;
    posix_spawn_file_actions_init(&Actions);
    posix_spawnattr_init(&Attr);
    // Opened in the new session without O_NOCTTY, the device becomes its
    // controlling terminal.
    if (Command.ControllingTerminal && !Command.StdioDevice.empty())
        posix_spawn_file_actions_addopen(&Actions, 0, Command.StdioDevice.c_str(), O_RDWR, 0);
    else
        posix_spawn_file_actions_adddup2(&Actions, In.Get(), 0);
    // The actions run in the child in the order added. Descriptor 0 must be in place before 1
    // copies it, and the log must be copied before everything from 3 up is closed. With a device,
    // only standard error reaches the log.
    posix_spawn_file_actions_adddup2(&Actions, Command.StdioDevice.empty() ? Log.Get() : 0, 1);
    posix_spawn_file_actions_adddup2(&Actions, Log.Get(), 2);
    posix_spawn_file_actions_addclosefrom_np(&Actions, 3);
    std::string Dir = WorkDir.string();
    // Comes after the open above, so a relative device path is resolved from this process's
    // directory, as it was for In.
    posix_spawn_file_actions_addchdir_np(&Actions, Dir.c_str());

    // Blocked and ignored signals are inherited across exec. A peer that started with SIGTERM
    // ignored would sit out the grace period and have to be killed.
    sigset_t None, Defaults;
    sigemptyset(&None);
    sigemptyset(&Defaults);
    for (int Sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM, SIGTTIN, SIGTTOU})
        sigaddset(&Defaults, Sig);
    posix_spawnattr_setsigmask(&Attr, &None);
    posix_spawnattr_setsigdefault(&Attr, &Defaults);
    // The new session makes the child's pid its process group id too, which WaitPeer relies on
    // when it signals -Pid.
    posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // These pointers, like those in Environment, refer to strings owned elsewhere, which must stay
    // unchanged until the spawn returns. Argv[0] stays as the caller wrote it even where Program
    // was made absolute.
    std::vector<char *> Argv;
    for (const auto &Word : Command.Argv)
        Argv.push_back(const_cast<char *>(Word.c_str()));
    Argv.push_back(nullptr);

    std::vector<std::string> EnvironmentText = MergedEnvironment(Command.Environment);
    std::vector<char *> Environment;
    for (auto &Entry : EnvironmentText)
        Environment.push_back(Entry.data());
    Environment.push_back(nullptr);

    pid_t Pid = -1;
    Started.FStart = std::chrono::steady_clock::now();
    // Returns the error number instead of setting errno. It is checked only after both spawn
    // objects are destroyed, so the throw does not leak them.
    int Error = posix_spawnp(&Pid, Program.c_str(), &Actions, &Attr, Argv.data(), Environment.data());
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attr);
    if (Error != 0)
        ThrowErrno("start " + Started.FCommand, Error);

    Started.FPid = Pid;
    // Stays -1 where the kernel has no pidfd_open; AwaitExit then falls back to waitid. The pid
    // cannot have been reused, as the child is not reaped yet.
    Started.FPidFd = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
    return Started;
}

PeerResult WaitPeer(Peer &Running, Deadline Until)
{
    if (Running.FPid <= 0)
        throw std::logic_error("WaitPeer: no peer running");

    PeerResult Result;
    Result.Command = Running.FCommand;
    Result.LogPath = Running.FLogPath;
    const pid_t Pid = Running.FPid;

    // Stays true even if the peer leaves within the grace period, so a run that had to be ended is
    // reported as TimedOut whatever its status.
    bool TimedOut = !AwaitExit(Pid, Running.FPidFd, Until);
    if (TimedOut) {
        // The group id is the peer's pid (it leads its own session).
        ::kill(-Pid, SIGTERM);
        if (!AwaitExit(Pid, Running.FPidFd, std::chrono::steady_clock::now() + TermGrace))
            ::kill(-Pid, SIGKILL);
    }

    // Whatever the peer started and left behind goes with it. Until the
    // peer is reaped its pid, and so its group id, cannot be reused: this
    // reaches only processes of ours.
    ::kill(-Pid, SIGKILL);

    int Status = 0;
    rusage Usage{};
    // Does not wait long: the child has exited or has been sent SIGKILL. Unlike waitpid, wait4
    // also gives the child's resource usage.
    while (::wait4(Pid, &Status, 0, &Usage) < 0) {
        if (errno != EINTR)
            ThrowErrno("wait4");
    }

    // Once reaped, the pid may be given to another process, so it is forgotten before anything
    // could signal it again.
    Running.FPid = -1;
    if (Running.FPidFd >= 0)
        ::close(std::exchange(Running.FPidFd, -1));

    // Counts from just before the spawn and includes any grace period.
    Result.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Running.FStart).count();
    Result.UserSeconds = Seconds(Usage.ru_utime);
    Result.SystemSeconds = Seconds(Usage.ru_stime);
    Result.MaxRssKb = Usage.ru_maxrss;
    if (TimedOut) {
        Result.How = PeerResult::Ending::TimedOut;
        // A peer that died of the SIGTERM gives 15; one that caught it and exited by itself gives
        // 0.
        Result.Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
    } else if (WIFEXITED(Status)) {
        Result.How = PeerResult::Ending::Exited;
        Result.ExitCode = WEXITSTATUS(Status);
    } else {
        Result.How = PeerResult::Ending::Signalled;
        Result.Signal = WTERMSIG(Status);
    }
    return Result;
}

} // namespace nuxkerm::interop
