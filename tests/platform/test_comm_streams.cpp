// Lines that are no serial device: standard input and output ("-") as a
// socket pair or a pipe pair, a TCP connection ("tcp:HOST:PORT"), and which
// descriptors lead to an open port's line.
#include "comm_fixture.h"
#include "stderr_capture.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "comm/line_name.h"

namespace nuxkerm::testing {
namespace {

using comm::CloseComm;
using comm::OpenComm;
using comm::ReadComm;
using comm::WriteComm;

TEST(LineNames, KindsAndTcpAddresses)
{
    using comm::line::Kind;
    const struct {
        const char *Name;
        Kind Expected;
        std::optional<comm::line::TcpAddress> Address;
    } Cases[] = {
        {"-", Kind::Stdio, std::nullopt},
        {"/dev/ttyUSB0", Kind::Device, std::nullopt},
        {"--", Kind::Device, std::nullopt},
        {"tcp:127.0.0.1:2001", Kind::Tcp, comm::line::TcpAddress{"127.0.0.1", "2001"}},
        {"tcp:console.example:telnet", Kind::Tcp, comm::line::TcpAddress{"console.example", "telnet"}},
        {"tcp:[::1]:3000", Kind::Tcp, comm::line::TcpAddress{"::1", "3000"}},
        {"tcp:127.0.0.1", Kind::Tcp, std::nullopt},      // no port
        {"tcp::2001", Kind::Tcp, std::nullopt},          // no host
        {"tcp:host:0", Kind::Tcp, std::nullopt},         // port out of range
        {"tcp:host:65536", Kind::Tcp, std::nullopt},
        {"tcp:host:20 01", Kind::Tcp, std::nullopt},
        {"tcp:::1:3000", Kind::Tcp, std::nullopt},       // IPv6 without brackets
        {"tcp:[host]:3000", Kind::Tcp, std::nullopt},    // brackets round a name
        {"tcp:[::1]3000", Kind::Tcp, std::nullopt},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(comm::line::KindOf(C.Name), C.Expected);
        EXPECT_EQ(comm::line::ParseTcp(C.Name), C.Address);
    }
}

// Standard input and output put on the test's descriptors for a while.
class StdioSwap {
public:
    StdioSwap(int In, int Out) : in_(::dup(0)), out_(::dup(1))
    {
        ::dup2(In, 0);
        ::dup2(Out, 1);
    }
    ~StdioSwap()
    {
        ::dup2(in_, 0);
        ::dup2(out_, 1);
        ::close(in_);
        ::close(out_);
    }
    StdioSwap(const StdioSwap &) = delete;
    StdioSwap &operator=(const StdioSwap &) = delete;

private:
    int in_;
    int out_;
};

struct FarEnd {
    int Reads = -1;  // what our side writes comes out here
    int Writes = -1; // what is written here our side reads
    int OurIn = -1;
    int OurOut = -1;
    void Close()
    {
        for (int *Fd : {&Reads, &Writes, &OurIn, &OurOut})
            if (*Fd >= 0)
                ::close(std::exchange(*Fd, -1));
    }
};

FarEnd SocketPair()
{
    int S[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, S), 0);
    return {S[1], ::dup(S[1]), S[0], ::dup(S[0])};
}

FarEnd PipePair()
{
    int ToUs[2];
    int FromUs[2];
    EXPECT_EQ(::pipe(ToUs), 0);
    EXPECT_EQ(::pipe(FromUs), 0);
    return {FromUs[0], ToUs[1], ToUs[0], FromUs[1]};
}

std::string ReadFar(int Fd, size_t Count)
{
    std::string Got;
    while (Got.size() < Count) {
        pollfd P{Fd, POLLIN, 0};
        if (::poll(&P, 1, 2000) <= 0)
            break;
        char Buf[256];
        const ssize_t N = ::read(Fd, Buf, sizeof Buf);
        if (N <= 0)
            break;
        Got.append(Buf, static_cast<size_t>(N));
    }
    return Got;
}

using StdioLineTest = CommTest;

// Both ways over the line, no lock file, the line recognised as standard
// input and output, and its hang-up when the far end goes: a read comes
// back with CE_IOE, a write fails without a SIGPIPE. The descriptors'
// flags are as they were after the close.
TEST_F(StdioLineTest, SocketPairAndPipePair)
{
    const auto LockDir = std::filesystem::temp_directory_path() / ("nuxkerm-stdio-lock-" + std::to_string(::getpid()));
    std::filesystem::create_directories(LockDir);
    const ScopedEnv Locks("NUXKERM_LOCK_DIR", LockDir.string());
    const ScopedEnv Line("NUXKERM_COM1", "-");
    const struct {
        const char *Name;
        FarEnd (*Make)();
    } Cases[] = {{"socket pair", SocketPair}, {"pipe pair", PipePair}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        FarEnd Far = C.Make();
        const int FlagsBefore = ::fcntl(Far.OurIn, F_GETFL);
        {
            const StdioSwap Swap(Far.OurIn, Far.OurOut);
            const int16_t Id = OpenComm("COM1", 1024, 1024);
            ASSERT_EQ(Id, 0);
            EXPECT_TRUE(std::filesystem::is_empty(LockDir));
            EXPECT_TRUE(comm::IsOpenLine(0));
            EXPECT_TRUE(comm::IsOpenLine(1));
            EXPECT_FALSE(comm::IsOpenLine(Line2.Slave()));

            EXPECT_EQ(WriteComm(Id, "\x01hello\r", 7), 7);
            EXPECT_EQ(ReadFar(Far.Reads, 7), "\x01hello\r");
            ASSERT_EQ(::write(Far.Writes, "reply", 5), 5);
            EXPECT_EQ(ReadAll(Id, 5, std::chrono::milliseconds(2000)), "reply");

            ::close(std::exchange(Far.Reads, -1));
            ::close(std::exchange(Far.Writes, -1));
            char Buf[16];
            ProcessUntil([&] { return ReadComm(Id, Buf, sizeof Buf) < 0 || Errors(Id) != 0; },
                         std::chrono::milliseconds(2000));
            EXPECT_LE(WriteComm(Id, "more", 4), 0); // no SIGPIPE: the test goes on
            EXPECT_NE(Errors(Id) & comm::CE_IOE, 0);
            EXPECT_EQ(CloseComm(Id), 0);
            EXPECT_FALSE(comm::IsOpenLine(0));
        }
        EXPECT_EQ(::fcntl(Far.OurIn, F_GETFL), FlagsBefore);
        Far.Close();
    }
    std::filesystem::remove_all(LockDir);
}

// A regular file is no line.
TEST_F(StdioLineTest, FileOnStandardInputIsRefused)
{
    const ScopedEnv Line("NUXKERM_COM1", "-");
    char Name[] = "/tmp/nuxkerm-stdio-XXXXXX";
    const int File = ::mkstemp(Name);
    ASSERT_GE(File, 0);
    ::unlink(Name);
    FarEnd Far = SocketPair();
    {
        const StdioSwap Swap(File, Far.OurOut);
        EXPECT_EQ(OpenComm("COM1", 1024, 1024), comm::IE_BADID);
    }
    ::close(File);
    Far.Close();
}

class Listener {
public:
    Listener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Size = sizeof(A);
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&A), sizeof(A)) == 0 && ::listen(fd_, 1) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr *>(&A), &Size) == 0)
            port_ = ntohs(A.sin_port);
    }
    ~Listener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;
    int Port() const { return port_; }
    int Accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
    void Stop() { ::close(std::exchange(fd_, -1)); }

private:
    int fd_ = -1;
    int port_ = 0;
};

using TcpLineTest = CommTest;

// Connected: both ways, and the far end's close is a hang-up, reported as
// such.
TEST_F(TcpLineTest, BytesBothWaysAndTheFarEndsCloseIsAHangUp)
{
    Listener Far;
    ASSERT_NE(Far.Port(), 0);
    const ScopedEnv Line("NUXKERM_COM1", "tcp:127.0.0.1:" + std::to_string(Far.Port()));
    const int16_t Id = OpenComm("COM1", 1024, 1024);
    ASSERT_EQ(Id, 0);
    const int Peer = Far.Accept();
    ASSERT_GE(Peer, 0);
    EXPECT_EQ(WriteComm(Id, "\x01S~\r", 4), 4);
    EXPECT_EQ(ReadFar(Peer, 4), "\x01S~\r");
    ASSERT_EQ(::write(Peer, "\x01Y\r", 3), 3);
    EXPECT_EQ(ReadAll(Id, 3, std::chrono::milliseconds(2000)), "\x01Y\r");
    ::close(Peer);
    test::StderrCapture Err;
    char Buf[8];
    ProcessUntil([&] { return ReadComm(Id, Buf, sizeof Buf) < 0 || Errors(Id) != 0; },
                 std::chrono::milliseconds(2000));
    EXPECT_LT(WriteComm(Id, "x", 1) + WriteComm(Id, "y", 1), 2);
    EXPECT_NE(Errors(Id) & comm::CE_IOE, 0);
    EXPECT_EQ(CloseComm(Id), 0);
    // Said once, however often the line is found gone.
    EXPECT_EQ(Err.Take(), "nuxkerm: tcp:127.0.0.1:" + std::to_string(Far.Port()) + ": the far end closed the connection\n");
}

// Refused: the reason is reported, and the port is a line that has hung
// up, its one notification telling so at once.
TEST_F(TcpLineTest, RefusedConnectionIsReportedAndHangsUp)
{
    Listener Far;
    const int Port = Far.Port();
    Far.Stop();
    const std::string Name = "tcp:127.0.0.1:" + std::to_string(Port);
    const ScopedEnv Line("NUXKERM_COM1", Name);
    test::StderrCapture Err;
    const int16_t Id = OpenComm("COM1", 1024, 1024);
    const std::string Said = Err.Take();
    ASSERT_EQ(Id, 0);
    EXPECT_NE(Said.find(Name + ": connection refused"), std::string::npos) << Said;
    NotifyWindow Window;
    ASSERT_TRUE(comm::EnableCommNotification(Id, &Window, 1, 0));
    EXPECT_TRUE(ProcessUntil([&] { return !Window.Events.empty(); }, std::chrono::milliseconds(2000)));
    char Buf[8];
    EXPECT_LE(ReadComm(Id, Buf, sizeof Buf), 0);
    EXPECT_NE(Errors(Id) & comm::CE_IOE, 0);
    EXPECT_EQ(CloseComm(Id), 0);
}

// The slave of a pseudo-terminal the driver opened by its path is its
// line; another terminal is not, nor is it once the port is closed.
TEST_F(CommTest, DescriptorsOfTheOpenLine)
{
    EXPECT_FALSE(comm::IsOpenLine(Line.Slave()));
    const int16_t Id = OpenCom1();
    ASSERT_GE(Id, 0);
    EXPECT_TRUE(comm::IsOpenLine(Line.Slave()));
    EXPECT_FALSE(comm::IsOpenLine(Line2.Slave()));
    EXPECT_FALSE(comm::IsOpenLine(-1));
    EXPECT_EQ(CloseComm(Id), 0);
    EXPECT_FALSE(comm::IsOpenLine(Line.Slave()));
}

} // namespace
} // namespace nuxkerm::testing
