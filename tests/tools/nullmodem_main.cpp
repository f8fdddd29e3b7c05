// nullmodem: the virtual null-modem as a program, for shell scripts that run
// a peer program on one end and ours on the other.
//
//   nullmodem [--baud N] [--latency MS] [--ber X] [--drop X] [--seed N]
//             [--link-a PATH] [--link-b PATH] [--stdin-lifetime] [--quiet]
//
// Prints "A=<path>" and "B=<path>" on standard output once the line is up,
// runs until SIGTERM, SIGINT or SIGHUP (or, with --stdin-lifetime, until
// standard input closes), then prints what the line did on standard error
// (not with --quiet) and exits 0. Bad options exit 2.
#include "nullmodem.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace {

using nuxkerm::testing::LineOptions;
using nuxkerm::testing::LineStats;
using nuxkerm::testing::NullModem;

struct ProgramOptions {
    LineOptions Line;
    std::string LinkA;
    std::string LinkB;
    bool StdinLifetime = false;
    bool Quiet = false;
};

void Usage(FILE *To)
{
    std::fputs("usage: nullmodem [--baud N] [--latency MS] [--ber X] [--drop X] [--seed N]\n"
               "                 [--link-a PATH] [--link-b PATH] [--stdin-lifetime] [--quiet]\n"
               "  --baud N          hold the line to N bits per second, 10 bits a byte (0: unlimited)\n"
               "  --latency MS      delay every byte by MS milliseconds\n"
               "  --ber X           flip each bit with chance X (0..1)\n"
               "  --drop X          lose each byte with chance X (0..1)\n"
               "  --seed N          seed of the bit errors and drops (default 1)\n"
               "  --link-a PATH     a symbolic link to end A, removed at exit (likewise --link-b)\n"
               "  --stdin-lifetime  also stop when standard input closes\n"
               "  --quiet           do not print the statistics at exit\n"
               "Prints A=<path> and B=<path> once ready; stops on SIGTERM, SIGINT or SIGHUP.\n",
               To);
}

template <typename T> std::optional<T> ParseUnsigned(std::string_view Text)
{
    T Value{};
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Error != std::errc() || End != Text.data() + Text.size() || Text.empty())
        return std::nullopt;
    return Value;
}

std::optional<double> ParseRate(const std::string &Text)
{
    if (Text.empty())
        return std::nullopt;
    char *End = nullptr;
    errno = 0;
    const double Value = std::strtod(Text.c_str(), &End);
    if (errno != 0 || *End != '\0' || !(Value >= 0.0 && Value <= 1.0))
        return std::nullopt;
    return Value;
}

// Returns false (after saying why) on a bad command line.
bool ParseArguments(int Argc, char **Argv, ProgramOptions &Out)
{
    for (int I = 1; I < Argc; ++I) {
        std::string Arg = Argv[I];
        std::optional<std::string> Inline;
        if (const auto Eq = Arg.find('='); Arg.rfind("--", 0) == 0 && Eq != std::string::npos) {
            Inline = Arg.substr(Eq + 1);
            Arg.resize(Eq);
        }
        if (Arg == "--stdin-lifetime" || Arg == "--quiet" || Arg == "--help" || Arg == "-h") {
            if (Inline) {
                std::fprintf(stderr, "nullmodem: %s takes no value\n", Arg.c_str());
                return false;
            }
            if (Arg == "--stdin-lifetime")
                Out.StdinLifetime = true;
            else if (Arg == "--quiet")
                Out.Quiet = true;
            else {
                Usage(stdout);
                std::exit(0);
            }
            continue;
        }
        std::string Value;
        if (Inline)
            Value = *Inline;
        else if (I + 1 < Argc)
            Value = Argv[++I];
        else {
            std::fprintf(stderr, "nullmodem: %s needs a value\n", Arg.c_str());
            return false;
        }

        bool Good = true;
        if (Arg == "--baud") {
            const auto V = ParseUnsigned<uint32_t>(Value);
            Good = V.has_value();
            Out.Line.BaudRate = V.value_or(0);
        } else if (Arg == "--latency") {
            const auto V = ParseUnsigned<uint32_t>(Value);
            Good = V.has_value();
            Out.Line.LatencyMs = V.value_or(0);
        } else if (Arg == "--seed") {
            const auto V = ParseUnsigned<uint64_t>(Value);
            Good = V.has_value();
            Out.Line.Seed = V.value_or(1);
        } else if (Arg == "--ber" || Arg == "--drop") {
            const auto V = ParseRate(Value);
            Good = V.has_value();
            (Arg == "--ber" ? Out.Line.BitErrorRate : Out.Line.DropRate) = V.value_or(0.0);
        } else if (Arg == "--link-a" || Arg == "--link-b") {
            Good = !Value.empty();
            (Arg == "--link-a" ? Out.LinkA : Out.LinkB) = Value;
        } else {
            std::fprintf(stderr, "nullmodem: unknown option %s\n", Arg.c_str());
            return false;
        }
        if (!Good) {
            std::fprintf(stderr, "nullmodem: bad value for %s: '%s'\n", Arg.c_str(), Value.c_str());
            return false;
        }
    }
    return true;
}

// A symbolic link that lives as long as the program. A link left behind by
// an earlier run is replaced; any other file in the way is an error.
class SymLink {
public:
    SymLink() = default;
    SymLink(const SymLink &) = delete;
    SymLink &operator=(const SymLink &) = delete;
    ~SymLink()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }

    bool Create(const std::string &Target, const std::string &Path)
    {
        struct stat St {};
        if (::lstat(Path.c_str(), &St) == 0) {
            if (!S_ISLNK(St.st_mode)) {
                std::fprintf(stderr, "nullmodem: %s exists and is not a symbolic link\n", Path.c_str());
                return false;
            }
            ::unlink(Path.c_str());
        }
        if (::symlink(Target.c_str(), Path.c_str()) != 0) {
            std::fprintf(stderr, "nullmodem: cannot link %s: %s\n", Path.c_str(), std::strerror(errno));
            return false;
        }
        path_ = Path;
        return true;
    }

private:
    std::string path_;
};

// Waits for a stop signal, or for standard input to close when asked to.
void WaitForTheEnd(int SignalFd, bool WatchStdin)
{
    for (;;) {
        pollfd Fds[2] = {{SignalFd, POLLIN, 0}, {WatchStdin ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(Fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (Fds[0].revents & POLLIN)
            return;
        if (Fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            char Sink[4096];
            const ssize_t N = ::read(STDIN_FILENO, Sink, sizeof Sink);
            if (N == 0 || (N < 0 && errno != EINTR && errno != EAGAIN))
                return;
        }
    }
}

void PrintStats(const LineStats &S)
{
    static const char *const Names[2] = {"a->b", "b->a"};
    for (int D = 0; D < 2; ++D)
        std::fprintf(stderr, "%s bytes=%llu delivered=%llu flipped=%llu dropped=%llu\n", Names[D],
                     static_cast<unsigned long long>(S.Bytes[D]),
                     static_cast<unsigned long long>(S.Delivered[D]),
                     static_cast<unsigned long long>(S.FlippedBits[D]),
                     static_cast<unsigned long long>(S.Dropped[D]));
}

int RunLine(const ProgramOptions &Options, int SignalFd)
{
    NullModem Modem(Options.Line);
    SymLink LinkA, LinkB;
    if (!Options.LinkA.empty() && !LinkA.Create(Modem.PathA(), Options.LinkA))
        return 1;
    if (!Options.LinkB.empty() && !LinkB.Create(Modem.PathB(), Options.LinkB))
        return 1;

    std::printf("A=%s\nB=%s\n", Modem.PathA().c_str(), Modem.PathB().c_str());
    std::fflush(stdout);

    WaitForTheEnd(SignalFd, Options.StdinLifetime);
    Modem.HangUp();
    if (!Options.Quiet)
        PrintStats(Modem.Stats());
    return 0;
}

} // namespace

int main(int Argc, char **Argv)
{
    ProgramOptions Options;
    if (!ParseArguments(Argc, Argv, Options)) {
        Usage(stderr);
        return 2;
    }

    // Blocked before the simulator's thread exists, so that it inherits the
    // mask and the stop signals reach only the signalfd.
    sigset_t Stop;
    sigemptyset(&Stop);
    sigaddset(&Stop, SIGTERM);
    sigaddset(&Stop, SIGINT);
    sigaddset(&Stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &Stop, nullptr);
    // A reader of our output that went away must not kill us before the
    // links are removed.
    std::signal(SIGPIPE, SIG_IGN);
    const int SignalFd = ::signalfd(-1, &Stop, SFD_CLOEXEC);
    if (SignalFd < 0) {
        std::perror("nullmodem: signalfd");
        return 1;
    }

    try {
        return RunLine(Options, SignalFd);
    } catch (const std::exception &E) {
        std::fprintf(stderr, "nullmodem: %s\n", E.what());
        return 1;
    }
}
