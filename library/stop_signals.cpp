#include "library/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <array>
#include <cerrno>

#include "library/terminal_keys.h"

namespace nuxkerm::library {

namespace {

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// What the handler may touch: a descriptor to write to and a count.
volatile sig_atomic_t WriteFd = -1;
volatile sig_atomic_t Received = 0;

// A first signal is only written down for the event loop; a second one,
// when the first has not ended the transfer, ends the program as the
// signal's default would, with the keyboard's settings given back first.
void OnSignal(int Signal)
{
    const int SavedErrno = errno;
    const sig_atomic_t Before = Received;
    Received = Before + 1;
    if (Before > 0) {
        RestoreKeyboardNow();
        ::signal(Signal, SIG_DFL);
        ::raise(Signal);
    }
    const auto Byte = static_cast<unsigned char>(Signal);
    if (WriteFd >= 0)
        [[maybe_unused]] const ssize_t N = ::write(WriteFd, &Byte, 1);
    errno = SavedErrno;
}

bool HostLeftDefault(int Signal)
{
    struct sigaction Current {};
    return ::sigaction(Signal, nullptr, &Current) == 0 && (Current.sa_flags & SA_SIGINFO) == 0 &&
           Current.sa_handler == SIG_DFL;
}

} // namespace

const char *SignalName(int Signal)
{
    switch (Signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

TStopSignals::TStopSignals(std::function<void(int)> OnStop) : OnStop_(std::move(OnStop))
{
    if (WriteFd >= 0 || ::pipe2(Pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    Acting_ = true;
    Received = 0;
    WriteFd = Pipe_[1];
    Notifier_ = std::make_unique<QSocketNotifier>(Pipe_[0], QSocketNotifier::Read);
    QObject::connect(Notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    for (std::size_t I = 0; I < kStopSignals.size(); ++I) {
        if (!HostLeftDefault(kStopSignals[I]))
            continue;
        struct sigaction Action {};
        Action.sa_handler = OnSignal;
        sigemptyset(&Action.sa_mask);
        Action.sa_flags = SA_RESTART;
        Installed_[I] = ::sigaction(kStopSignals[I], &Action, &Saved_[I]) == 0;
    }
}

TStopSignals::~TStopSignals()
{
    if (!Acting_)
        return;
    for (std::size_t I = 0; I < kStopSignals.size(); ++I)
        if (Installed_[I])
            ::sigaction(kStopSignals[I], &Saved_[I], nullptr);
    WriteFd = -1;
    Notifier_.reset();
    ::close(Pipe_[0]);
    ::close(Pipe_[1]);
}

void TStopSignals::Drain()
{
    unsigned char Byte = 0;
    while (::read(Pipe_[0], &Byte, 1) == 1)
        if (OnStop_)
            OnStop_(Byte);
}

} // namespace nuxkerm::library
