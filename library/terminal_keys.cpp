#include "library/terminal_keys.h"

#include <termios.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "app/pump.h"
#include "comm/comm.h"

namespace nuxkerm::library {

namespace {

termios Saved{};
volatile sig_atomic_t Changed = 0;

constexpr char kEsc = 27;

// Standard input that is the line of an open port (a shell's far end, the
// line "-") brings the peer's packets, not keys: it is never taken.
bool InForeground()
{
    return ::isatty(STDIN_FILENO) == 1 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()
           && !comm::IsOpenLine(STDIN_FILENO);
}

// Keys one at a time, no echo; the terminal's signal keys (Ctrl-C) stay.
// Reads return at once, so that a notification read finds what is there.
bool SetKeyMode()
{
    termios Keys = Saved;
    Keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    Keys.c_cc[VMIN] = 0;
    Keys.c_cc[VTIME] = 0;
    return ::tcsetattr(STDIN_FILENO, TCSANOW, &Keys) == 0;
}

} // namespace

void RestoreKeyboardNow() noexcept
{
    if (Changed != 0) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
        Changed = 0;
    }
}

TTerminalKeys::TTerminalKeys(std::function<void(char)> OnKey) : OnKey_(std::move(OnKey))
{
    if (Changed != 0 || !InForeground() || ::tcgetattr(STDIN_FILENO, &Saved) != 0)
        return;
    static const bool AtExit = std::atexit([] { RestoreKeyboardNow(); }) == 0;
    static_cast<void>(AtExit);
    Changed = 1;
    if (!SetKeyMode()) {
        RestoreKeyboardNow();
        return;
    }
    Notifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(Notifier_.get(), &QSocketNotifier::activated, [this] { Read(); });
}

TTerminalKeys::~TTerminalKeys()
{
    if (Notifier_ == nullptr)
        return;
    Notifier_.reset();
    RestoreKeyboardNow();
}

void TTerminalKeys::Read()
{
    std::array<char, 64> Buffer{};
    const ssize_t N = ::read(STDIN_FILENO, Buffer.data(), Buffer.size());
    if (N <= 0) {
        // Nothing although the terminal said readable: it has gone (a
        // hang-up). Stop listening rather than be woken for ever.
        if (N == 0 || (errno != EAGAIN && errno != EINTR))
            Notifier_->setEnabled(false);
        LineDone_ = LineMode_;
        return;
    }
    if (LineMode_) {
        Line_.append(Buffer.data(), static_cast<std::size_t>(N));
        if (Line_.find('\n') != std::string::npos)
            LineDone_ = true;
        return;
    }
    if (Buffer[0] == kEsc && N > 1)
        return; // an escape sequence: a function or arrow key
    for (ssize_t I = 0; I < N; ++I)
        if (OnKey_)
            OnKey_(Buffer[static_cast<std::size_t>(I)]);
}

bool TTerminalKeys::ReadLine(std::string &Line, const bool &Stop)
{
    if (Notifier_ == nullptr)
        return false;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
    LineMode_ = true;
    LineDone_ = false;
    Line_.clear();
    while (!LineDone_ && !Stop)
        app::ProcessMessages();
    LineMode_ = false;
    SetKeyMode();
    const std::size_t End = Line_.find('\n');
    Line = Line_.substr(0, End);
    return LineDone_ && End != std::string::npos;
}

} // namespace nuxkerm::library
