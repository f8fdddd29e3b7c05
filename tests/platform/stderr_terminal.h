// Makes standard error (descriptor 2) a terminal for the code under test: a
// pseudo-terminal 80 columns wide, raw, so that the bytes read from its
// other end are exactly those written.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace nuxkerm::test {

class StderrTerminal {
public:
    StderrTerminal()
    {
        winsize Size{};
        Size.ws_col = 80;
        Size.ws_row = 24;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &Size) != 0)
            throw std::runtime_error("openpty failed");
        termios Raw{};
        ::tcgetattr(slave_, &Raw);
        ::cfmakeraw(&Raw);
        ::tcsetattr(slave_, TCSANOW, &Raw);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(slave_, 2);
    }
    ~StderrTerminal()
    {
        Restore();
        ::close(master_);
        ::close(slave_);
    }
    StderrTerminal(const StderrTerminal &) = delete;
    StderrTerminal &operator=(const StderrTerminal &) = delete;

    // What was written since the last Take.
    std::string Take()
    {
        std::string Text;
        char Chunk[256];
        for (ssize_t Got; (Got = ::read(master_, Chunk, sizeof Chunk)) > 0;)
            Text.append(Chunk, static_cast<std::size_t>(Got));
        return Text;
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

    int master_ = -1;
    int slave_ = -1;
    int saved_ = -1;
};

} // namespace nuxkerm::test
