/*
 * Runs a program to its end and collects its standard output, standard error and exit status. The
 * child gets the write ends of two pipes, while the parent polls both read ends at once, so that a
 * child filling one pipe cannot block while the parent waits on the other. When both streams have
 * closed or the deadline has passed, the child is reaped.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <system_error>

#include "unique_fd.h"

namespace nuxkerm::testing {

namespace {

// Only a hung program ever waits this long.
constexpr auto Deadline = std::chrono::seconds(60);

std::array<UniqueFd, 2> Pipe()
{
    // Close-on-exec keeps the original ends out of the started program; the copies dup2 makes do
    // not carry the flag.
    int Fds[2];
    if (::pipe2(Fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    return {UniqueFd(Fds[0]), UniqueFd(Fds[1])};
}

std::vector<char *> Pointers(const std::vector<std::string> &Strings)
{
    std::vector<char *> P;
    for (const std::string &S : Strings)
        P.push_back(const_cast<char *>(S.c_str()));
    // execve finds the end of the list by this null. The pointers lead into Strings, which must
    // outlive them unchanged.
    P.push_back(nullptr);
    return P;
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string> &Argv, const std::vector<std::string> &Env,
                         const std::string &Cwd)
{
    auto Out = Pipe();
    auto Err = Pipe();
    // Built before the fork, because allocating memory in the child is not async-signal-safe.
    const std::vector<char *> ArgvP = Pointers(Argv);
    const std::vector<char *> EnvP = Pointers(Env);

    const pid_t Pid = ::fork();
    if (Pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (Pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(Out[1].get(), STDOUT_FILENO);
        ::dup2(Err[1].get(), STDERR_FILENO);
        const int Null = ::open("/dev/null", O_RDONLY);
        ::dup2(Null, STDIN_FILENO);
        // A relative Argv[0] is resolved from Cwd, as the change comes first; execve does not
        // search PATH.
        if (!Cwd.empty() && ::chdir(Cwd.c_str()) != 0)
            ::_exit(126);
        ::execve(ArgvP[0], ArgvP.data(), EnvP.data());
        ::_exit(127);
    }
    // While the parent held a write end, its reads would never see the end of the stream.
    Out[1].reset();
    Err[1].reset();

    ProcessResult Result;
    const auto Until = std::chrono::steady_clock::now() + Deadline;
    std::array<pollfd, 2> Watch{{{Out[0].get(), POLLIN, 0}, {Err[0].get(), POLLIN, 0}}};
    std::array<std::string *, 2> Into{&Result.Out, &Result.Err};
    bool TimedOut = false;
    while (Watch[0].fd >= 0 || Watch[1].fd >= 0) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Until - std::chrono::steady_clock::now());
        if (Left.count() <= 0) {
            TimedOut = true;
            break;
        }
        if (::poll(Watch.data(), Watch.size(), static_cast<int>(Left.count())) < 0 && errno != EINTR)
            break;
        for (size_t I = 0; I < Watch.size(); ++I) {
            if (Watch[I].fd < 0 || Watch[I].revents == 0)
                continue;
            char Buffer[4096];
            const ssize_t N = ::read(Watch[I].fd, Buffer, sizeof Buffer);
            if (N > 0)
                Into[I]->append(Buffer, static_cast<size_t>(N));
            else if (N == 0 || errno != EINTR)
                Watch[I].fd = -1;
        }
    }
    if (TimedOut)
        ::kill(Pid, SIGKILL);
    int Status = 0;
    while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    // After a timeout or a death by signal, ExitStatus keeps its initial value.
    if (!TimedOut && WIFEXITED(Status))
        Result.ExitStatus = WEXITSTATUS(Status);
    return Result;
}

} // namespace nuxkerm::testing
