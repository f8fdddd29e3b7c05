// Pseudo-terminals for the driver's tests: the driver opens the slave by its
// path (through NUXKERM_COM1 and friends), the test plays the far end of the
// line on the master.
#pragma once

#include <gtest/gtest.h>

#include <termios.h>

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm.h"

#include "scoped_env.h"

namespace nuxkerm::testing {

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    const std::string &Path() const { return path_; }
    int Master() const { return master_; }
    // The test's own descriptor on the slave, for tcgetattr.
    int Slave() const { return slave_; }

    termios SlaveTermios() const;
    void Send(const std::string &Bytes) const;
    // What arrives at the master within Limit, up to Count bytes.
    std::string Receive(size_t Count, std::chrono::milliseconds Limit) const;
    // Closes both ends the test holds: the driver's side hangs up.
    void HangUp();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};


// A window that counts the driver's notifications and runs a handler for
// each.
class NotifyWindow : public QObject {
public:
    struct Received {
        uint16_t WParam;
        int32_t LParam;
    };
    std::vector<Received> Events;
    std::function<void(const Received &)> OnNotify;

protected:
    bool event(QEvent *E) override;
};

// Runs the event loop until Done() holds or Limit has passed; returns Done().
bool ProcessUntil(const std::function<bool()> &Done, std::chrono::milliseconds Limit);
// Runs the event loop for Span.
void ProcessFor(std::chrono::milliseconds Span);

// A line for COM1 and a second one for COM2; every other device name points
// at a path that does not exist. Closes every port the test left open.
class CommTest : public ::testing::Test {
protected:
    CommTest();
    ~CommTest() override;

    int16_t OpenCom1();
    // The driver's record for an open port.
    DCB State(int16_t Id);
    // The pending error flags and the COMSTAT, via GetCommError.
    uint16_t Errors(int16_t Id, comm::COMSTAT *Stat = nullptr);
    // Everything ReadComm delivers within Limit, up to Count bytes.
    std::string ReadAll(int16_t Id, size_t Count, std::chrono::milliseconds Limit);

    static constexpr const char *Missing = "/nonexistent/nuxkerm-test/tty";

    Pty Line;
    Pty Line2;

private:
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

} // namespace nuxkerm::testing
