// A virtual null-modem behind the component's ports: COM1 is end A, COM2 and
// LPT2 are end B (no test opens both), and COM3, COM4 and LPT1 name devices
// that do not exist, so that no test ever reaches a real port.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "nullmodem.h"
#include "scoped_env.h"
#include "unique_fd.h"

namespace nuxkerm::testing {

// The test's own descriptor on a device (the component's port or the
// far end of the line), non-blocking.
inline UniqueFd OpenDevice(const std::string &Path)
{
    return UniqueFd(::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

// Reads from Fd until Count bytes have come or the deadline has passed.
inline std::string ReadFor(int Fd, size_t Count, std::chrono::milliseconds Limit)
{
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    std::string Got;
    while (Got.size() < Count) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
            Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0)
            break;
        pollfd P{Fd, POLLIN, 0};
        if (::poll(&P, 1, static_cast<int>(Left.count())) <= 0)
            continue;
        char Buf[256];
        const ssize_t N = ::read(Fd, Buf, sizeof Buf);
        if (N > 0)
            Got.append(Buf, static_cast<size_t>(N));
    }
    return Got;
}

// Writes Bytes to Fd; stops early only when the device fails.
inline void WriteAll(int Fd, const std::string &Bytes)
{
    size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N = ::write(Fd, Bytes.data() + Done, Bytes.size() - Done);
        if (N > 0) {
            Done += static_cast<size_t>(N);
        } else {
            pollfd P{Fd, POLLOUT, 0};
            if (errno != EAGAIN || ::poll(&P, 1, 1000) <= 0)
                break;
        }
    }
}

class PortFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Line = std::make_unique<NullModem>();
        Set("NUXKERM_COM1", Line->PathA());
        Set("NUXKERM_COM2", Line->PathB());
        Set("NUXKERM_LPT2", Line->PathB());
        Set("NUXKERM_COM3", Missing);
        Set("NUXKERM_COM4", Missing);
        Set("NUXKERM_LPT1", Missing);
    }

    void TearDown() override
    {
        Env_.clear();
        Line.reset();
    }

    static constexpr const char *Missing = "/nonexistent/nuxkerm-test/tty";
    std::unique_ptr<NullModem> Line;

private:
    void Set(const char *Name, const std::string &Value) { Env_.push_back(std::make_unique<ScopedEnv>(Name, Value)); }
    std::vector<std::unique_ptr<ScopedEnv>> Env_;
};

} // namespace nuxkerm::testing
