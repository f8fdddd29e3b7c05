// A peer program on the other end of the virtual line: started in a process
// group of its own, waited for with a deadline, and ended with its whole group
// when the deadline passes, so that a peer that hangs never hangs a test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace nuxkerm::interop {

using Deadline = std::chrono::steady_clock::time_point;

// A deadline this many seconds from now.
Deadline DeadlineIn(double Seconds);

// What to run. Argv[0] is looked up in PATH.
struct PeerCommand {
    PeerCommand(std::vector<std::string> AnArgv, std::string OnDevice = {},
                std::vector<std::string> SomeEnvironment = {})
        : Argv(std::move(AnArgv)), StdioDevice(std::move(OnDevice)), Environment(std::move(SomeEnvironment))
    {
    }

    std::vector<std::string> Argv;
    // When set, the program's standard input and output are this device, put
    // in raw mode without echo first (G-Kermit uses them as its line) and its
    // standard error goes to the log. Otherwise standard input is /dev/null
    // and standard output and error go to the log.
    std::string StdioDevice;
    // With StdioDevice: the device becomes the program's controlling
    // terminal too, as a login shell's terminal is (/dev/tty leads to it).
    bool ControllingTerminal = false;
    // "NAME=value" entries set on top of this process's environment, e.g.
    // NUXKERM_COM1 for a program of ours that names its port COM1.
    std::vector<std::string> Environment;
};

// The command as one line a shell would take, for logs and reports.
std::string ShellLine(const PeerCommand &Command);

struct PeerResult {
    enum class Ending { Exited, Signalled, TimedOut };
    Ending How = Ending::Exited;
    int ExitCode = -1;        // when Exited
    int Signal = 0;           // when Signalled
    double WallSeconds = 0;   // from start to the end of the wait
    double UserSeconds = 0;   // CPU time of the program itself
    double SystemSeconds = 0;
    long MaxRssKb = 0;        // its peak resident memory
    std::string Command;
    std::filesystem::path LogPath;

    bool Succeeded() const { return How == Ending::Exited && ExitCode == 0; }
    // How it ended, the command and the end of its log: a test's failure text.
    std::string Describe() const;
};

class Peer {
public:
    Peer() = default;
    Peer(Peer &&Other) noexcept;
    Peer &operator=(Peer &&Other) noexcept;
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    // A peer still running is ended with its group.
    ~Peer();

    pid_t Pid() const { return FPid; }
    bool Started() const { return FPid > 0; }
    const std::filesystem::path &LogPath() const { return FLogPath; }
    const std::string &Command() const { return FCommand; }

private:
    friend Peer StartPeer(const PeerCommand &, const std::filesystem::path &,
                          const std::filesystem::path &);
    friend PeerResult WaitPeer(Peer &, Deadline);
    void EndGroup();

    pid_t FPid = -1;
    int FPidFd = -1;
    std::chrono::steady_clock::time_point FStart;
    std::filesystem::path FLogPath;
    std::string FCommand;
};

// Starts the program in WorkDir, in a new session (its own process group, no
// controlling terminal). Its output goes to LogPath, or when that is empty to
// a file named after the program in WorkDir/.peer-logs. Throws
// std::system_error when the program cannot be started.
Peer StartPeer(const PeerCommand &Command, const std::filesystem::path &WorkDir,
               const std::filesystem::path &LogPath = {});

// Waits until the peer exits or the deadline passes; then its group is sent
// SIGTERM, and SIGKILL if it is still there a moment later. Either way the
// process is reaped and what remains of its group is killed.
PeerResult WaitPeer(Peer &Running, Deadline Until);

// Waits until the peer sits in a read of Device (or a poll or select with
// it open): it has opened the line, set it up and flushed it, so bytes sent
// from now on reach it. C-Kermit flushes what arrived before; a sender
// started earlier would lose its Send-Init and wait out a timeout. False
// when the deadline passes or the peer is gone.
bool WaitUntilReading(const Peer &Running, const std::string &Device, Deadline Until);
// The same for a process started otherwise.
bool WaitUntilReading(pid_t Pid, const std::string &Device, Deadline Until);

// Whether the peer's process has ended (a zombie counts), without reaping
// it: WaitPeer does that.
bool HasEnded(const Peer &Running);

// The last MaxBytes of a log file, or a note that it cannot be read.
std::string LogTail(const std::filesystem::path &Path, std::size_t MaxBytes = 4096);

} // namespace nuxkerm::interop
