/*
 * Gives driver tests a serial line to talk to, with a pseudo-terminal standing in for the cable.
 * The test writes and reads the master end while the driver opens the slave by the path published
 * in environment variables. Those variables have to be set before a port is opened, so the fixture
 * sets them in its constructor. Driver notifications arrive as Qt events, so a test must run one
 * of the event loop helpers to see them.
 */
#include "comm_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <stdexcept>

#include "comm/commnotify.h"

namespace nuxkerm::testing {

using Clock = std::chrono::steady_clock;

Pty::Pty()
{
    char Name[128] = {};
    if (::openpty(&master_, &slave_, Name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    path_ = Name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

Pty::~Pty() { HangUp(); }

termios Pty::SlaveTermios() const
{
    // Terminal settings belong to the device, not to a descriptor, so changes made through the
    // driver's own descriptor show up here.
    termios T{};
    EXPECT_EQ(::tcgetattr(slave_, &T), 0);
    return T;
}

void Pty::Send(const std::string &Bytes) const
{
    size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N = ::write(master_, Bytes.data() + Done, Bytes.size() - Done);
        if (N > 0) {
            Done += static_cast<size_t>(N);
            continue;
        }
        // The master is non-blocking, so a full buffer makes write fail; wait up to a second for
        // room, then give up and let the assertion report the shortfall.
        pollfd P{master_, POLLOUT, 0};
        if (::poll(&P, 1, 1000) <= 0)
            break;
    }
    ASSERT_EQ(Done, Bytes.size());
}

std::string Pty::Receive(size_t Count, std::chrono::milliseconds Limit) const
{
    const auto Deadline = Clock::now() + Limit;
    std::string Got;
    while (Got.size() < Count) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now());
        if (Left.count() <= 0)
            break;
        pollfd P{master_, POLLIN, 0};
        if (::poll(&P, 1, static_cast<int>(Left.count())) <= 0)
            continue;
        // Count ends the loop but does not trim the result: with Count 5 and 8 bytes waiting, all
        // 8 are returned.
        char Buf[4096];
        const ssize_t N = ::read(master_, Buf, sizeof Buf);
        if (N > 0)
            Got.append(Buf, static_cast<size_t>(N));
    }
    return Got;
}

void Pty::HangUp()
{
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
    // Resetting to -1 lets the destructor call this again after a test has hung up.
    master_ = slave_ = -1;
}

bool NotifyWindow::event(QEvent *E)
{
    if (E->type() != comm::CommNotifyEvent::eventType())
        return QObject::event(E);
    const auto *Notify = static_cast<const comm::CommNotifyEvent *>(E);
    const Received R{Notify->wParam(), Notify->lParam()};
    // Recorded before the handler runs, so OnNotify already finds its own notification in Events.
    Events.push_back(R);
    if (OnNotify)
        OnNotify(R);
    return true;
}

bool ProcessUntil(const std::function<bool()> &Done, std::chrono::milliseconds Limit)
{
    const auto Deadline = Clock::now() + Limit;
    while (!Done() && Clock::now() < Deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    // Asked once more, so a condition met during the last pass still counts after the deadline.
    return Done();
}

void ProcessFor(std::chrono::milliseconds Span)
{
    const auto Deadline = Clock::now() + Span;
    while (Clock::now() < Deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

CommTest::CommTest()
{
    env_.push_back(std::make_unique<ScopedEnv>("NUXKERM_COM1", Line.Path()));
    env_.push_back(std::make_unique<ScopedEnv>("NUXKERM_COM2", Line2.Path()));
    for (const char *Name : {"NUXKERM_COM3", "NUXKERM_COM4", "NUXKERM_LPT1", "NUXKERM_LPT2"})
        env_.push_back(std::make_unique<ScopedEnv>(Name, Missing));
}

CommTest::~CommTest()
{
    // Runs before the members are destroyed, so ports close while the variables and both lines
    // still exist.
    for (int16_t Id : {0, 1, 2, 3, 0x80, 0x81})
        comm::CloseComm(Id);
}

int16_t CommTest::OpenCom1()
{
    const int16_t Id = comm::OpenComm("COM1", 1024, 1024);
    EXPECT_EQ(Id, 0);
    return Id;
}

DCB CommTest::State(int16_t Id)
{
    DCB D{};
    EXPECT_EQ(comm::GetCommState(Id, &D), 0);
    return D;
}

uint16_t CommTest::Errors(int16_t Id, comm::COMSTAT *Stat)
{
    return static_cast<uint16_t>(comm::GetCommError(Id, Stat));
}

std::string CommTest::ReadAll(int16_t Id, size_t Count, std::chrono::milliseconds Limit)
{
    std::string Got;
    const auto Deadline = Clock::now() + Limit;
    while (Got.size() < Count && Clock::now() < Deadline) {
        char Buf[1024];
        const int16_t N = comm::ReadComm(Id, Buf, static_cast<int16_t>(std::min<size_t>(sizeof Buf, Count - Got.size())));
        // A negative result still carries data: -5 means 5 bytes were placed in Buf.
        const int16_t Delivered = N < 0 ? static_cast<int16_t>(-N) : N;
        Got.append(Buf, static_cast<size_t>(Delivered));
        if (Delivered == 0)
            ::poll(nullptr, 0, 1);
    }
    return Got;
}

} // namespace nuxkerm::testing
