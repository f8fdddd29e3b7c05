/*
 * Exercises the null-modem as its users do, by opening the two device paths, and compares what
 * arrives with what was sent and with the line's own counters. Pump serves both ends at once and
 * uses the counters to tell when a transfer is over, while ReadFor collects from a single
 * descriptor up to a deadline. The line works on its own thread, so its effects can show up late
 * and are polled for with a time limit. The last group starts the nullmodem program as a child
 * process and talks to it through pipes, signals and the links it creates.
 */
#include "nullmodem.h"

#include "unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char **environ;

namespace nuxkerm::testing {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Non-blocking, so that a full line shows as a short or failed write instead of stopping the test.
// O_NOCTTY keeps the device from becoming the test's controlling terminal, whose hang-up would
// send it SIGHUP. A failed open records a failure but still returns, with an invalid descriptor.
UniqueFd OpenEnd(const std::string &Path)
{
    UniqueFd Fd(::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_TRUE(Fd.valid()) << Path << ": " << std::strerror(errno);
    return Fd;
}

// Whole milliseconds, rounded down: 249.9 ms counts as 249.
long Since(SteadyClock::time_point T0)
{
    return static_cast<long>(std::chrono::duration_cast<Millis>(SteadyClock::now() - T0).count());
}

// The condition is tried before the clock is looked at, and not again once it has held.
// Program::Wait needs the latter, since its condition reaps the child and a second waitpid would
// fail.
bool WaitUntil(const std::function<bool()> &Done, Millis Limit = 2000ms)
{
    const auto End = SteadyClock::now() + Limit;
    while (!Done()) {
        if (SteadyClock::now() > End)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Whatever arrives on Fd within Limit, up to Want bytes.
std::string ReadFor(int Fd, size_t Want, Millis Limit)
{
    std::string Got;
    const auto End = SteadyClock::now() + Limit;
    while (Got.size() < Want) {
        const auto Left = std::chrono::duration_cast<Millis>(End - SteadyClock::now()).count();
        if (Left <= 0)
            break;
        pollfd P{Fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to stop.
        if (::poll(&P, 1, static_cast<int>(Left)) <= 0)
            continue;
        char Buf[4096];
        // Never asks for more than is still wanted, so later bytes stay in the terminal or pipe
        // for the next call.
        const ssize_t N = ::read(Fd, Buf, std::min(sizeof Buf, Want - Got.size()));
        // End of file or an error ends the wait early. After a hang-up poll returns at once each
        // time, so going on would spin until the deadline.
        if (N <= 0)
            break;
        Got.append(Buf, static_cast<size_t>(N));
    }
    return Got;
}

// The first 256 bytes run from 0 to 255, so a long enough transfer includes each control character
// and each value with the 8th bit set, which a terminal that is not raw could change or swallow.
std::string RandomBytes(size_t Len, uint64_t Seed)
{
    std::mt19937_64 Rng(Seed);
    std::string Out(Len, '\0');
    for (size_t I = 0; I < Len; ++I)
        Out[I] = static_cast<char>(I < 256 ? I : Rng()); // every byte value first
    return Out;
}

struct Received {
    std::string AtA;
    std::string AtB;
};

// Writes ToB on end A and ToA on end B while reading both ends, until the
// line has delivered or lost all of it and what it delivered has been read.
Received Pump(NullModem &Line, int A, int B, std::string_view ToB, std::string_view ToA,
              Millis Limit = 3000ms)
{
    // The counters run for the life of the line, so only their growth since this point belongs to
    // this transfer. That is what lets a test call Pump repeatedly on one line.
    const LineStats Before = Line.Stats();
    const std::string_view Out[2] = {ToB, ToA};
    size_t Sent[2] = {0, 0};
    std::string In[2]; // In[0] arrived at B, In[1] at A
    const int Fd[2] = {A, B};
    const auto End = SteadyClock::now() + Limit;
    for (;;) {
        const LineStats S = Line.Stats();
        bool Done = true;
        for (int D = 0; D < 2; ++D) {
            // A direction is over when all of it was written, each byte was either delivered or
            // dropped, and the reader holds as many as were delivered. If 20000 bytes lose 10010,
            // the counters must add up to 20000 and In must hold 9990. The counters alone would
            // not do, because delivered bytes may still be waiting in the terminal; an empty
            // direction is over from the start.
            const uint64_t Delivered = S.Delivered[D] - Before.Delivered[D];
            const uint64_t Handled = Delivered + S.Dropped[D] - Before.Dropped[D];
            Done = Done && Sent[D] == Out[D].size() && Handled == Out[D].size() &&
                   In[D].size() == Delivered;
        }
        // Running out of time is not reported here: the caller gets what has arrived so far, and
        // its own comparisons fail.
        if (Done || SteadyClock::now() > End)
            break;
        // POLLOUT is asked for only while there is something left to write; otherwise an idle
        // writable end would make poll return at once, over and over. The 5 ms timeout brings the
        // loop back to the counters, which can change without any event on these descriptors.
        pollfd P[2];
        for (int E = 0; E < 2; ++E)
            P[E] = {Fd[E], static_cast<short>(POLLIN | (Sent[E] < Out[E].size() ? POLLOUT : 0)), 0};
        ::poll(P, 2, 5);
        // Each round writes a bounded piece and then reads, on both ends. Writing everything first
        // could fill the line in both directions with nobody emptying it.
        for (int E = 0; E < 2; ++E) {
            if (P[E].revents & POLLOUT) {
                const ssize_t N = ::write(Fd[E], Out[E].data() + Sent[E],
                                          std::min<size_t>(Out[E].size() - Sent[E], 16384));
                if (N > 0)
                    Sent[E] += static_cast<size_t>(N);
            }
            if (P[E].revents & POLLIN) {
                char Buf[65536];
                const ssize_t N = ::read(Fd[E], Buf, sizeof Buf);
                // What is read on end A (E = 0) was sent by B and goes to In[1], and the other way
                // round.
                if (N > 0)
                    In[1 - E].append(Buf, static_cast<size_t>(N));
            }
        }
    }
    return {In[1], In[0]};
}

// ---- carrying bytes --------------------------------------------------------

TEST(NullModemLine, CarriesEveryByteBothWaysAtOnce)
{
    NullModem Line;
    UniqueFd A = OpenEnd(Line.PathA()), B = OpenEnd(Line.PathB());
    const std::string ToB = RandomBytes(1 << 20, 1), ToA = RandomBytes(1 << 20, 2);

    const Received R = Pump(Line, A.get(), B.get(), ToB, ToA);
    ASSERT_EQ(R.AtB.size(), ToB.size());
    ASSERT_EQ(R.AtA.size(), ToA.size());
    // The three-iterator mismatch reads as many bytes of Got as Want has, so the fatal size checks
    // above must come first.
    const auto FirstDifference = [](const std::string &Want, const std::string &Got) {
        return std::mismatch(Want.begin(), Want.end(), Got.begin()).first - Want.begin();
    };
    EXPECT_TRUE(R.AtB == ToB) << "first difference at " << FirstDifference(ToB, R.AtB);
    EXPECT_TRUE(R.AtA == ToA) << "first difference at " << FirstDifference(ToA, R.AtA);

    const LineStats S = Line.Stats();
    for (int D = 0; D < 2; ++D) {
        EXPECT_EQ(S.Bytes[D], 1u << 20);
        EXPECT_EQ(S.Delivered[D], 1u << 20);
        EXPECT_EQ(S.FlippedBits[D], 0u);
        EXPECT_EQ(S.Dropped[D], 0u);
    }
}

// A receiver that reads nothing must slow the sender down, not cost memory
// or bytes, and must not hold up the other direction.
TEST(NullModemLine, StalledReceiverHoldsTheSenderBackWithoutLoss)
{
    NullModem Line;
    UniqueFd A = OpenEnd(Line.PathA()), B = OpenEnd(Line.PathB());
    const std::string Data = RandomBytes(8 << 20, 7);
    size_t Sent = 0;
    // Writes until A has stayed unwritable for 50 ms. Getting all 8 MiB in also ends the loop, but
    // then the assertion below fails, since nothing held the sender back.
    for (;;) {
        pollfd P{A.get(), POLLOUT, 0};
        if (::poll(&P, 1, 50) == 0 || Sent == Data.size())
            break; // A's writes stopped being taken
        const size_t Len = std::min<size_t>(65536, Data.size() - Sent);
        const ssize_t N = ::write(A.get(), Data.data() + Sent, Len);
        if (N > 0)
            Sent += static_cast<size_t>(N);
    }
    ASSERT_LT(Sent, Data.size()) << "the sender was never held back";
    const LineStats Held = Line.Stats();
    // Bytes taken from A but not yet handed to B are what the line itself is storing; this caps
    // that backlog at 1 MiB.
    EXPECT_LE(Held.Bytes[0] - Held.Delivered[0], 1u << 20);

    // Direction 0 is still stuck at this point, so the reply shows that the two directions do not
    // wait for each other.
    ASSERT_EQ(::write(B.get(), "reply", 5), 5);
    EXPECT_EQ(ReadFor(A.get(), 5, 1000ms), "reply");

    // Reading at last must bring out each byte that write accepted, wherever it was waiting.
    const std::string Got = ReadFor(B.get(), Sent, 3000ms);
    EXPECT_EQ(Got.size(), Sent);
    EXPECT_TRUE(Got == Data.substr(0, Sent));
    EXPECT_EQ(Line.Stats().Dropped[0], 0u);
}

// A peer program runs several times against one line: its end is closed and
// opened again each time.
TEST(NullModemLine, SurvivesAnEndClosedAndOpenedAgain)
{
    NullModem Line;
    UniqueFd B = OpenEnd(Line.PathB());
    for (int Run = 0; Run < 3; ++Run) {
        // Closed at the end of each round while B stays open. Pump has read everything by then, so
        // no bytes of one run can turn up in the next.
        UniqueFd A = OpenEnd(Line.PathA());
        const std::string Hello = "run " + std::to_string(Run);
        const Received R = Pump(Line, A.get(), B.get(), Hello, Hello + " reply");
        EXPECT_EQ(R.AtB, Hello);
        EXPECT_EQ(R.AtA, Hello + " reply");
    }
}

// A program that hangs its terminal up takes the settings with it; the line
// must come back raw, or whatever reached the idle end would echo back.
TEST(NullModemLine, ComesBackRawAfterAProgramHangsUpItsEnd)
{
    NullModem Line;
    UniqueFd B = OpenEnd(Line.PathB());
    {
        UniqueFd A = OpenEnd(Line.PathA());
        // The hang-up kills this descriptor along with the others open on the device, so the
        // checks below open the path afresh.
        if (::ioctl(A.get(), TIOCVHANGUP) != 0)
            GTEST_SKIP() << "TIOCVHANGUP needs CAP_SYS_ADMIN: " << std::strerror(errno);
    }
    // Opens the device anew on each try and wants both echo and line editing off.
    const auto IsRaw = [&] {
        UniqueFd Probe = OpenEnd(Line.PathA());
        termios T{};
        return Probe.valid() && ::tcgetattr(Probe.get(), &T) == 0 && !(T.c_lflag & (ECHO | ICANON));
    };
    // The line notices the hang-up and restores the settings on its own time, so this has to be
    // waited for.
    ASSERT_TRUE(WaitUntil(IsRaw));

    // Nobody has end A open here. With echo on, the bytes would travel back to B, and a terminal
    // in its default mode would turn the carriage return into a newline, so reading "ping\r" below
    // also shows that input is not translated.
    ASSERT_EQ(::write(B.get(), "ping\r", 5), 5);
    EXPECT_EQ(ReadFor(B.get(), 1, 100ms), "") << "the idle end echoed";
    UniqueFd A = OpenEnd(Line.PathA());
    EXPECT_EQ(ReadFor(A.get(), 5, 1000ms), "ping\r");
    const Received R = Pump(Line, A.get(), B.get(), "pong", "");
    EXPECT_EQ(R.AtB, "pong");
}

// ---- timing ----------------------------------------------------------------

struct TimingCase {
    const char *Name;
    uint32_t Baud;
    uint32_t LatencyMs;
    size_t Bytes;
};

void PrintTo(const TimingCase &C, std::ostream *Os) { *Os << C.Name; }

class NullModemTiming : public ::testing::TestWithParam<TimingCase> {};

// The last byte is due after the latency plus one byte time per byte, and
// half of them arrive about halfway through, not in a burst at the end.
TEST_P(NullModemTiming, DeliversNoSoonerThanTheLineAllows)
{
    const TimingCase &C = GetParam();
    LineOptions O;
    O.BaudRate = C.Baud;
    O.LatencyMs = C.LatencyMs;
    NullModem Line(O);
    UniqueFd A = OpenEnd(Line.PathA()), B = OpenEnd(Line.PathB());
    // Ten bits a byte and 1000 ms a second: at 38400 baud a byte takes about 0.26 ms, so 960 bytes
    // need 250 ms. At 9600 baud 96 bytes need 100 ms, and the 50 ms latency makes the last one due
    // at 150. A speed of 0 means no limit and adds nothing.
    const double ByteMs = C.Baud ? 10000.0 / C.Baud : 0.0;
    const double LastDueMs = C.LatencyMs + ByteMs * static_cast<double>(C.Bytes);
    // Half is rounded up, so that for a single byte it means that byte and not zero bytes.
    const double HalfDueMs = C.LatencyMs + ByteMs * static_cast<double>((C.Bytes + 1) / 2);

    const std::string Data = RandomBytes(C.Bytes, 3);
    // Taken before the write, so a measured time can come out longer than the real delay but not
    // shorter.
    const auto T0 = SteadyClock::now();
    // The descriptor does not block, so the whole of Data must fit in one write; a partial one
    // fails here.
    ASSERT_EQ(::write(A.get(), Data.data(), Data.size()), static_cast<ssize_t>(Data.size()));
    std::string Got;
    long FirstMs = -1, HalfMs = -1;
    while (Got.size() < Data.size() && Since(T0) < 2000) {
        // ReadFor returns only when it has all it was asked for or its time is up, so short slices
        // are needed to see when bytes come in. The times below can be late by about one slice.
        const std::string More = ReadFor(B.get(), Data.size() - Got.size(), 10ms);
        if (More.empty())
            continue;
        if (Got.empty())
            FirstMs = Since(T0);
        Got += More;
        if (HalfMs < 0 && Got.size() >= (Data.size() + 1) / 2)
            HalfMs = Since(T0);
    }
    const long TotalMs = Since(T0);
    ASSERT_EQ(Got, Data);
    EXPECT_GE(FirstMs, static_cast<long>(C.LatencyMs));
    // The lower bounds allow 1 ms for rounding, the upper ones 150 and 200 ms for a busy machine.
    // For 960 bytes at 38400 baud, half must be in after about 124 to 275 ms and all after about
    // 249 to 450 ms.
    EXPECT_GE(HalfMs + 1, static_cast<long>(HalfDueMs));
    EXPECT_LE(HalfMs, static_cast<long>(HalfDueMs) + 150);
    EXPECT_GE(TotalMs + 1, static_cast<long>(LastDueMs));
    EXPECT_LE(TotalMs, static_cast<long>(LastDueMs) + 200);
}

INSTANTIATE_TEST_SUITE_P(Lines, NullModemTiming,
                         ::testing::Values(TimingCase{"held_38400_960_bytes_in_250ms", 38400, 0, 960},
                                           TimingCase{"latency_100ms_delays_the_first_byte", 0, 100, 1},
                                           TimingCase{"held_9600_with_latency_50ms", 9600, 50, 96}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---- noise -----------------------------------------------------------------

struct LineRun {
    std::string AtB;
    LineStats Stats;
};

// Builds a new line for each call, so the seed applies from the first byte and two runs can be
// compared. Pump returns once the counters have settled, or at its time limit, and they are read
// before the line is destroyed.
LineRun SendThrough(const LineOptions &O, const std::string &Data)
{
    NullModem Line(O);
    UniqueFd A = OpenEnd(Line.PathA()), B = OpenEnd(Line.PathB());
    Received R = Pump(Line, A.get(), B.get(), Data, "");
    return {std::move(R.AtB), Line.Stats()};
}

uint64_t DifferingBits(const std::string &X, const std::string &Y)
{
    uint64_t Bits = 0;
    // Only the common length is compared, so the caller has to check the sizes. The inner cast to
    // unsigned char matters where char is signed: 0x80 against 0x00 would otherwise be widened
    // with its sign and count 25 bits instead of 1.
    for (size_t I = 0; I < std::min(X.size(), Y.size()); ++I)
        Bits += static_cast<uint64_t>(
            std::popcount(static_cast<unsigned>(static_cast<unsigned char>(X[I] ^ Y[I]))));
    return Bits;
}

TEST(NullModemNoise, SameSeedFlipsTheSameBits)
{
    const std::string Data = RandomBytes(64 * 1024, 4);
    LineOptions O;
    O.BitErrorRate = 1e-3;
    O.Seed = 77;
    const LineRun First = SendThrough(O, Data), Second = SendThrough(O, Data);
    ASSERT_EQ(First.AtB.size(), Data.size());
    EXPECT_TRUE(First.AtB == Second.AtB);

    const uint64_t Flipped = DifferingBits(Data, First.AtB);
    EXPECT_EQ(Flipped, First.Stats.FlippedBits[0]);
    // 64 KiB are 524288 bits, and one in a thousand makes 524 with a standard deviation of about
    // 23, so both limits lie more than nine deviations away.
    EXPECT_GT(Flipped, 300u); // about 524 expected
    EXPECT_LT(Flipped, 800u);
    EXPECT_EQ(First.Stats.Dropped[0], 0u);
    EXPECT_EQ(First.Stats.FlippedBits[1], 0u);

    O.Seed = 78;
    EXPECT_FALSE(SendThrough(O, Data).AtB == First.AtB);
}

// Takes the earliest match for each byte of Part, which is enough to decide the question: "ace" is
// found in "abcde", while "eca" gets no further than its first letter. An empty Part fits
// anything.
bool IsSubsequence(const std::string &Part, const std::string &Whole)
{
    size_t I = 0;
    for (char C : Whole)
        if (I < Part.size() && Part[I] == C)
            ++I;
    return I == Part.size();
}

TEST(NullModemNoise, DropsAboutTheRateAndKeepsTheOrder)
{
    const std::string Data = RandomBytes(20000, 5);
    LineOptions O;
    O.DropRate = 0.5;
    const LineRun R = SendThrough(O, Data);
    // Half of 20000 is 10000 with a standard deviation of about 71, so a margin of 1000 leaves
    // chance no real say.
    EXPECT_GT(R.AtB.size(), 9000u);
    EXPECT_LT(R.AtB.size(), 11000u);
    EXPECT_TRUE(IsSubsequence(R.AtB, Data));
    EXPECT_EQ(R.Stats.Bytes[0], Data.size());
    EXPECT_EQ(R.Stats.Delivered[0], R.AtB.size());
    EXPECT_EQ(R.Stats.Dropped[0], Data.size() - R.AtB.size());
    EXPECT_EQ(R.Stats.FlippedBits[0], 0u);
}

// ---- control ---------------------------------------------------------------

TEST(NullModemControl, SilenceLosesWhatIsSentAndInFlight)
{
    LineOptions O;
    O.BaudRate = 9600; // 192 bytes take 200 ms
    NullModem Line(O);
    UniqueFd A = OpenEnd(Line.PathA()), B = OpenEnd(Line.PathB());
    const std::string Data = RandomBytes(192, 6);
    ASSERT_EQ(::write(A.get(), Data.data(), Data.size()), 192);
    // Bytes counts what the line has taken, not what it has delivered. Waiting for all 192 puts
    // them inside the line, with most still due over the next 200 ms, before the silence begins.
    ASSERT_TRUE(WaitUntil([&] { return Line.Stats().Bytes[0] == 192; }));

    Line.SetSilent(true);
    ASSERT_EQ(::write(A.get(), "lost", 4), 4);
    ASSERT_EQ(::write(B.get(), "lost too", 8), 8);
    // The line goes on taking bytes while silent: 196 is the first 192 plus "lost", and the 8
    // dropped towards A are "lost too".
    ASSERT_TRUE(WaitUntil([&] { return Line.Stats().Dropped[1] == 8 && Line.Stats().Bytes[0] == 196; }));
    // Collects what got through before the silence, and waits long enough for bytes still in
    // flight to show themselves if they were delivered after all.
    const std::string AtB = ReadFor(B.get(), 196, 150ms);
    EXPECT_EQ(ReadFor(A.get(), 8, 10ms), "");
    const LineStats S = Line.Stats();
    EXPECT_LT(AtB.size(), 192u) << "the bytes in flight were delivered";
    // What arrived must be an unbroken start of the data, and the two counters must share out all
    // 196 bytes: if 20 were delivered, 176 were dropped.
    EXPECT_EQ(AtB, Data.substr(0, AtB.size()));
    EXPECT_EQ(S.Delivered[0], AtB.size());
    EXPECT_EQ(S.Delivered[0] + S.Dropped[0], 196u);

    Line.SetSilent(false);
    const Received R = Pump(Line, A.get(), B.get(), "back", "again");
    EXPECT_EQ(R.AtB, "back");
    EXPECT_EQ(R.AtA, "again");
}

TEST(NullModemControl, InjectJoinsTheLineInOrder)
{
    NullModem Line;
    UniqueFd A = OpenEnd(Line.PathA()), B = OpenEnd(Line.PathB());
    // The length is given because the first byte is a NUL, at which the constructor for plain C
    // strings would stop.
    const std::string Garbage("\x00\x7f\xff\r", 4);
    // Injected before A writes, so the 4 bytes must come out ahead of "abc", 7 in all, and they
    // count as delivered like any others.
    Line.Inject(0, Garbage);
    Line.Inject(1, "to A");
    ASSERT_EQ(::write(A.get(), "abc", 3), 3);
    EXPECT_EQ(ReadFor(B.get(), 7, 1000ms), Garbage + "abc");
    EXPECT_EQ(ReadFor(A.get(), 4, 1000ms), "to A");
    // The line counts a write once it is done, which a reader can outrun.
    const auto Until = SteadyClock::now() + 1000ms;
    while (Line.Stats().Delivered[0] < 7u && SteadyClock::now() < Until)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(Line.Stats().Delivered[0], 7u);
    EXPECT_THROW(Line.Inject(2, "x"), std::invalid_argument);
}

TEST(NullModemControl, HangUpReachesBothEnds)
{
    NullModem Line;
    UniqueFd A = OpenEnd(Line.PathA()), B = OpenEnd(Line.PathB());
    Line.HangUp();
    for (int Fd : {A.get(), B.get()}) {
        pollfd P{Fd, POLLIN, 0};
        ASSERT_EQ(::poll(&P, 1, 1000), 1);
        // poll reports POLLHUP although only POLLIN was asked for.
        EXPECT_TRUE(P.revents & POLLHUP);
        char C;
        const ssize_t N = ::read(Fd, &C, 1);
        // A hung-up terminal may answer a read with end of file or with EIO, and both are
        // accepted.
        EXPECT_TRUE(N == 0 || (N < 0 && errno == EIO)) << N << " " << std::strerror(errno);
    }
    // Nothing waits on the stopped line, and a second hang-up is harmless.
    Line.HangUp();
    Line.SetSilent(true);
    Line.Inject(0, "x");
    Line.SetOptions({});
    EXPECT_EQ(Line.Stats().Delivered[0], 0u);
}

// ---- the program -----------------------------------------------------------

class Program {
public:
    explicit Program(std::vector<std::string> Args)
    {
        int In[2], Out[2], Err[2];
        // Close-on-exec applies to all six pipe ends, but not to the copies that dup2 makes at 0,
        // 1 and 2. Without it the child would inherit the write end of its own standard input and
        // never see it close.
        EXPECT_EQ(::pipe2(In, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(Out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(Err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
        posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
        posix_spawn_file_actions_adddup2(&Actions, Err[1], 2);
        // Inserted before the pointers are gathered, since growing the vector can move the strings
        // they point to.
        Args.insert(Args.begin(), NULLMODEM_PROGRAM);
        std::vector<char *> Argv;
        for (auto &A : Args)
            Argv.push_back(A.data());
        Argv.push_back(nullptr);
        // posix_spawn returns the error number itself, and 0 means success.
        EXPECT_EQ(::posix_spawn(&pid_, NULLMODEM_PROGRAM, &Actions, nullptr, Argv.data(), environ), 0);
        // The parent then closes its copies of the child's ends; while it held a write end open,
        // reading the child's output could not come to an end of file.
        posix_spawn_file_actions_destroy(&Actions);
        ::close(In[0]);
        ::close(Out[1]);
        ::close(Err[1]);
        stdin_.reset(In[1]);
        stdout_.reset(Out[0]);
        stderr_.reset(Err[0]);
    }
    ~Program()
    {
        // Kills and reaps a child that a failed test left running. The check matters because pid_
        // is -1 after Wait, and kill with -1 addresses every process the caller may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The next line of standard output without its newline; empty if none
    // came within Limit.
    std::string ReadLine(Millis Limit = 2000ms)
    {
        const auto End = SteadyClock::now() + Limit;
        while (out_.find('\n') == std::string::npos && SteadyClock::now() < End) {
            // One byte at a time, because ReadFor returns early only when it has all it was asked
            // for. An unfinished line stays in out_ for the next call.
            std::string More = ReadFor(stdout_.get(), 1, 50ms);
            out_ += More;
        }
        const size_t Nl = out_.find('\n');
        if (Nl == std::string::npos)
            return {};
        std::string Line = out_.substr(0, Nl);
        out_.erase(0, Nl + 1);
        return Line;
    }
    void CloseStdin() { stdin_.reset(); }
    // Only for use before Wait has succeeded, as pid_ no longer names the child after that.
    void Signal(int Sig) { ::kill(pid_, Sig); }
    // The exit status, or -1 if it did not end within Limit.
    int Wait(Millis Limit = 2000ms)
    {
        int Status = 0;
        const bool Ended = WaitUntil([&] { return ::waitpid(pid_, &Status, WNOHANG) == pid_; }, Limit);
        if (!Ended)
            return -1;
        // The child is reaped and its number may be reused, so the destructor must not touch it.
        pid_ = -1;
        // Death by a signal gives 128 plus its number, as in a shell: 143 for SIGTERM. It cannot
        // be taken for the clean exit of 0 that the tests expect.
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    }
    // Call it after Wait, when all the child wrote is already in the pipe; end of file then ends
    // the read before the 200 ms are over.
    std::string Stderr() { return ReadFor(stderr_.get(), 1 << 16, 200ms); }

private:
    pid_t pid_ = -1;
    UniqueFd stdin_, stdout_, stderr_;
    std::string out_;
};

struct StopCase {
    const char *Name;
    bool ByStdin;
    // Used only when ByStdin is false; the other cases leave it 0.
    int Sig;
    bool Quiet;
};

void PrintTo(const StopCase &C, std::ostream *Os) { *Os << C.Name; }

class NullModemProgram : public ::testing::TestWithParam<StopCase> {};

TEST_P(NullModemProgram, RunsALineWithLinksAndReportsAtExit)
{
    // The process id and the case name keep test runs at the same time from sharing link paths.
    const std::filesystem::path Dir = std::filesystem::path(::testing::TempDir()) /
                                      ("nullmodem-" + std::to_string(::getpid()) + GetParam().Name);
    std::filesystem::create_directories(Dir);
    const std::string LinkA = Dir / "ttyA", LinkB = Dir / "ttyB";

    // One link is given as two arguments and the other with "=", which covers both ways the
    // program accepts a value.
    std::vector<std::string> Args = {"--link-a", LinkA, "--link-b=" + LinkB, "--baud", "115200",
                                     "--stdin-lifetime"};
    if (GetParam().Quiet)
        Args.push_back("--quiet");
    Program P(Args);
    // The program creates its links before it prints these lines, so once both are read the links
    // can be checked without waiting.
    const std::string PathA = P.ReadLine(), PathB = P.ReadLine();
    ASSERT_EQ(PathA.rfind("A=/dev/pts/", 0), 0u) << PathA;
    ASSERT_EQ(PathB.rfind("B=/dev/pts/", 0), 0u) << PathB;
    EXPECT_EQ(std::filesystem::read_symlink(LinkA), PathA.substr(2));
    EXPECT_EQ(std::filesystem::read_symlink(LinkB), PathB.substr(2));

    {
        UniqueFd A = OpenEnd(LinkA), B = OpenEnd(LinkB);
        ASSERT_EQ(::write(A.get(), "hello", 5), 5);
        EXPECT_EQ(ReadFor(B.get(), 5, 1000ms), "hello");
    }
    if (GetParam().ByStdin)
        P.CloseStdin();
    else
        P.Signal(GetParam().Sig);
    // Also 0 after a signal, because the program takes it from a signalfd and leaves in the normal
    // way.
    EXPECT_EQ(P.Wait(), 0);
    const std::string Err = P.Stderr();
    if (GetParam().Quiet)
        EXPECT_EQ(Err, "");
    else {
        // No bytes from b to a also means that end B did not echo "hello".
        EXPECT_NE(Err.find("a->b bytes=5 delivered=5 flipped=0 dropped=0\n"), std::string::npos) << Err;
        EXPECT_NE(Err.find("b->a bytes=0 delivered=0 flipped=0 dropped=0\n"), std::string::npos) << Err;
    }
    // is_symlink looks at the link itself; a test that followed it could miss a leftover link
    // whose terminal is gone.
    EXPECT_FALSE(std::filesystem::is_symlink(LinkA));
    EXPECT_FALSE(std::filesystem::is_symlink(LinkB));
    std::filesystem::remove_all(Dir);
}

INSTANTIATE_TEST_SUITE_P(Stops, NullModemProgram,
                         ::testing::Values(StopCase{"stdin_closes", true, 0, false},
                                           StopCase{"sigterm", false, SIGTERM, false},
                                           StopCase{"sigint", false, SIGINT, false},
                                           StopCase{"quiet_prints_no_stats", true, 0, true}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST(NullModemProgramOptions, BadCommandLinesExitWithTwo)
{
    // Each entry is refused while the arguments are parsed, before a line is set up. "--seed" and
    // "--bogus" both stop at the check for a missing value, as no word follows them. A command
    // line that was accepted would keep the program running, so Wait would give -1 and the
    // destructor would kill it.
    const std::vector<std::vector<std::string>> Bad = {
        {"--baud", "fast"}, {"--baud=-1"}, {"--ber", "1.5"}, {"--drop", "x"},
        {"--seed"},         {"--bogus"},   {"--quiet=yes"},  {"--link-a", ""},
    };
    for (const auto &Args : Bad) {
        Program P(Args);
        EXPECT_EQ(P.Wait(), 2) << Args[0];
        EXPECT_NE(P.Stderr().find("usage:"), std::string::npos) << Args[0];
    }
}

} // namespace
} // namespace nuxkerm::testing
