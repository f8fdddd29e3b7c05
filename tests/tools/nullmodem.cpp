// The line simulator: one thread owns both masters and moves bytes between
// them, each direction through its own queue of timed deliveries.
#include "nullmodem.h"

#include "line_noise.h"
#include "pty_end.h"
#include "unique_fd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace nuxkerm::testing {

namespace {

using Nanos = int64_t;

Nanos Now()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr size_t ReadSize = 64 * 1024;
// What one direction holds at most before it stops reading its sender. A
// held line holds about one second of its own traffic instead (at least a
// serial driver's few kilobytes), so that a sender feels a slow line the way
// it would feel a real one, rather than filling a megabyte in no time.
constexpr size_t MaxQueued = 1024 * 1024;
constexpr size_t MinHeldQueue = 4096;

// Bytes taken from the sender in one go: byte I is due at First + I * Spacing.
struct Flight {
    Nanos First;
    Nanos Spacing;
    std::string Bytes;
    size_t Pos = 0; // bytes before it are delivered

    Nanos DueOf(size_t I) const { return First + static_cast<Nanos>(I) * Spacing; }
    size_t DueCount(Nanos At) const
    {
        if (At < DueOf(Pos))
            return 0;
        const size_t Left = Bytes.size() - Pos;
        if (Spacing == 0)
            return Left;
        const auto DueUpTo = static_cast<size_t>((At - First) / Spacing) + 1;
        return std::min(Left, DueUpTo - Pos);
    }
};

struct Direction {
    Direction(uint64_t DropSeed, uint64_t FlipSeed) : Noise(DropSeed, FlipSeed) {}

    std::deque<Flight> Queue;
    size_t Queued = 0;
    Nanos LineFree = 0; // when the wire can start the next byte
    Nanos LastDue = 0;  // a delivery never overtakes an earlier one
    bool WaitingToWrite = false;
    LineNoise Noise;
};

// Each direction gets its own streams for drops and flips, so what happens
// on one never shifts what happens on the other.
std::array<Direction, 2> MakeDirections(uint64_t Seed)
{
    std::mt19937_64 Root(Seed);
    const uint64_t S0 = Root(), S1 = Root(), S2 = Root(), S3 = Root();
    return {Direction(S0, S1), Direction(S2, S3)};
}

} // namespace

struct NullModem::Impl {
    explicit Impl(const LineOptions &O)
        : Ends{PtyEnd::Open(), PtyEnd::Open()}, Dirs(MakeDirections(O.Seed)), Options(O)
    {
        Wake.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (!Wake.valid())
            throw std::system_error(errno, std::generic_category(), "eventfd");
        ApplyRates();
        Running = true;
        Thread = std::thread([this] { Run(); });
    }

    // --- the simulator thread -------------------------------------------

    void Run();
    void ApplyRates()
    {
        for (auto &D : Dirs)
            D.Noise.SetRates(Options.BitErrorRate, Options.DropRate);
    }
    Nanos ByteTime() const
    {
        return Options.BaudRate ? std::llround(1e10 / Options.BaudRate) : 0;
    }
    size_t Bound() const
    {
        if (!Options.BaudRate)
            return MaxQueued;
        return std::clamp<size_t>(Options.BaudRate / 10, MinHeldQueue, MaxQueued);
    }

    void Take(int End, Nanos At);
    void Enqueue(int Dir, const unsigned char *Data, size_t Len, Nanos At);
    void Deliver(int Dir, Nanos At);
    size_t WriteOut(int Dir, const unsigned char *Data, size_t Len);
    void DropQueue(int Dir);
    void Revive(int End);
    int PollTimeout(Nanos At, timespec &Out) const;

    void Count(int Dir, uint64_t Bytes, uint64_t Delivered, uint64_t Flipped, uint64_t Dropped)
    {
        std::lock_guard L(StatsMutex);
        Totals.Bytes[Dir] += Bytes;
        Totals.Delivered[Dir] += Delivered;
        Totals.FlippedBits[Dir] += Flipped;
        Totals.Dropped[Dir] += Dropped;
    }

    // --- other threads ---------------------------------------------------

    // Runs Command on the simulator thread and waits until it has run, so
    // that whatever the caller does next meets the changed line.
    void Post(std::function<void()> Command);
    void Signal()
    {
        const uint64_t One = 1;
        [[maybe_unused]] ssize_t N = ::write(Wake.get(), &One, sizeof One);
    }
    void Stop();

    // Owned by the simulator thread (and by Stop once it has joined it).
    std::array<PtyEnd, 2> Ends; // 0 is A, 1 is B; direction D reads end D
    std::array<Direction, 2> Dirs;
    LineOptions Options;
    bool Silent = false;
    std::array<unsigned char, ReadSize> Buffer{};

    UniqueFd Wake;
    std::mutex Mutex;
    std::condition_variable Applied;
    std::vector<std::function<void()>> Pending;
    uint64_t PostedCount = 0;
    uint64_t AppliedCount = 0;
    bool Running = false;
    bool Stopping = false;

    mutable std::mutex StatsMutex;
    LineStats Totals;

    std::mutex LifeMutex;
    bool HungUp = false;
    std::thread Thread;
};

void NullModem::Impl::Run()
{
    std::vector<std::function<void()>> Batch;
    for (;;) {
        uint64_t Seen = 0;
        {
            std::lock_guard L(Mutex);
            if (Stopping)
                return;
            Batch.swap(Pending);
            Seen = PostedCount;
        }
        if (!Batch.empty()) {
            for (auto &Command : Batch)
                Command();
            Batch.clear();
            {
                std::lock_guard L(Mutex);
                AppliedCount = Seen;
            }
            Applied.notify_all();
        }

        const Nanos At = Now();
        Deliver(0, At);
        Deliver(1, At);

        // 0: the wake-up; 1, 2: the masters; 3, 4: our own slaves, watched
        // only for a hang-up of the slave side.
        std::array<pollfd, 5> Fds{};
        Fds[0] = {Wake.get(), POLLIN, 0};
        for (int E = 0; E < 2; ++E) {
            short Events = 0;
            if (Silent || Dirs[E].Queued < Bound())
                Events |= POLLIN;
            if (Dirs[1 - E].WaitingToWrite)
                Events |= POLLOUT;
            Fds[1 + E] = {Ends[E].IsOpen() ? Ends[E].Master() : -1, Events, 0};
            Fds[3 + E] = {Ends[E].IsOpen() ? Ends[E].OwnSlave() : -1, 0, 0};
        }
        timespec Timeout{};
        const bool Timed = PollTimeout(At, Timeout) == 0;
        if (::ppoll(Fds.data(), Fds.size(), Timed ? &Timeout : nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "ppoll");
        }

        if (Fds[0].revents & POLLIN) {
            uint64_t Ignored = 0;
            [[maybe_unused]] ssize_t N = ::read(Wake.get(), &Ignored, sizeof Ignored);
        }
        const Nanos Then = Now();
        for (int E = 0; E < 2; ++E) {
            const short Master = Fds[1 + E].revents;
            if (Master & POLLOUT)
                Dirs[1 - E].WaitingToWrite = false;
            if (Master & POLLIN)
                Take(E, Then);
            else if (Master & (POLLHUP | POLLERR | POLLNVAL))
                Revive(E);
            if (Fds[3 + E].revents & (POLLHUP | POLLERR))
                Revive(E);
        }
    }
}

// 0 with Out set when some delivery waits on time; -1 when none does.
int NullModem::Impl::PollTimeout(Nanos At, timespec &Out) const
{
    Nanos Next = -1;
    for (int D = 0; D < 2; ++D) {
        const Direction &Dir = Dirs[D];
        if (Dir.Queue.empty() || Dir.WaitingToWrite || !Ends[1 - D].IsOpen())
            continue;
        const Flight &F = Dir.Queue.front();
        const Nanos Due = F.DueOf(F.Pos);
        if (Next < 0 || Due < Next)
            Next = Due;
    }
    if (Next < 0)
        return -1;
    const Nanos Wait = std::max<Nanos>(0, Next - At);
    Out.tv_sec = static_cast<time_t>(Wait / 1'000'000'000);
    Out.tv_nsec = static_cast<long>(Wait % 1'000'000'000);
    return 0;
}

void NullModem::Impl::Take(int End, Nanos At)
{
    Direction &D = Dirs[End];
    const size_t Bnd = Bound();
    const size_t Room = Silent ? ReadSize : std::min(ReadSize, Bnd - std::min(Bnd, D.Queued));
    if (Room == 0)
        return;
    const ssize_t N = ::read(Ends[End].Master(), Buffer.data(), Room);
    if (N < 0) {
        if (errno != EAGAIN && errno != EINTR)
            Revive(End);
        return;
    }
    if (N == 0) {
        Revive(End);
        return;
    }
    const auto Len = static_cast<size_t>(N);
    if (Silent) {
        Count(End, Len, 0, 0, Len);
        return;
    }
    if (Options.SevenBits)
        for (size_t I = 0; I < Len; ++I)
            Buffer[I] &= 0x7F;
    const LineNoise::Result R = D.Noise.Apply(Buffer.data(), Len);
    Count(End, Len, 0, R.Flipped, R.Dropped);
    Enqueue(End, Buffer.data(), R.Kept, At);
}

// Byte k goes on the wire when byte k-1 is off it (or when it arrives, if
// later), spends one byte time there, and lands after the latency.
void NullModem::Impl::Enqueue(int Dir, const unsigned char *Data, size_t Len, Nanos At)
{
    if (Len == 0)
        return;
    if (!Ends[1 - Dir].IsOpen()) {
        Count(Dir, 0, 0, 0, Len);
        return;
    }
    Direction &D = Dirs[Dir];
    const Nanos Byte = ByteTime();
    const Nanos Latency = static_cast<Nanos>(Options.LatencyMs) * 1'000'000;
    Nanos First = At + Latency;
    if (Byte) {
        const Nanos Start = std::max(At, D.LineFree);
        D.LineFree = Start + static_cast<Nanos>(Len) * Byte;
        First = Start + Byte + Latency;
    }
    First = std::max(First, D.LastDue);
    D.LastDue = First + static_cast<Nanos>(Len - 1) * Byte;

    size_t Done = 0;
    if (D.Queue.empty() && !D.WaitingToWrite && First <= At)
        Done = WriteOut(Dir, Data, Len); // straight through an unlimited line
    if (Done == Len)
        return;
    if (!Ends[1 - Dir].IsOpen()) {
        Count(Dir, 0, 0, 0, Len - Done);
        return;
    }
    D.Queue.push_back(Flight{First + static_cast<Nanos>(Done) * Byte, Byte,
                             std::string(reinterpret_cast<const char *>(Data) + Done, Len - Done)});
    D.Queued += Len - Done;
}

void NullModem::Impl::Deliver(int Dir, Nanos At)
{
    Direction &D = Dirs[Dir];
    while (!D.Queue.empty() && !D.WaitingToWrite && Ends[1 - Dir].IsOpen()) {
        Flight &F = D.Queue.front();
        const size_t Due = F.DueCount(At);
        if (Due == 0)
            return;
        const size_t Written =
            WriteOut(Dir, reinterpret_cast<const unsigned char *>(F.Bytes.data()) + F.Pos, Due);
        if (D.Queue.empty())
            return; // the receiving end went away meanwhile
        F.Pos += Written;
        D.Queued -= Written;
        if (F.Pos == F.Bytes.size())
            D.Queue.pop_front();
        if (Written < Due)
            return;
    }
}

size_t NullModem::Impl::WriteOut(int Dir, const unsigned char *Data, size_t Len)
{
    const int To = 1 - Dir;
    size_t Done = 0;
    while (Done < Len) {
        const ssize_t N = ::write(Ends[To].Master(), Data + Done, Len - Done);
        if (N > 0) {
            Done += static_cast<size_t>(N);
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0 && errno == EAGAIN)
            Dirs[Dir].WaitingToWrite = true;
        else
            Revive(To);
        break;
    }
    Count(Dir, 0, Done, 0, 0);
    return Done;
}

void NullModem::Impl::DropQueue(int Dir)
{
    Direction &D = Dirs[Dir];
    Count(Dir, 0, 0, 0, D.Queued);
    D.Queue.clear();
    D.Queued = 0;
    D.LineFree = 0;
    D.LastDue = 0;
    D.WaitingToWrite = false;
}

// The slave side of End lost its last opener, or was hung up by a program
// (which also resets the terminal's settings): take it again so that the
// next program finds the line as the first one did. When the device is
// gone, the end is closed and what travels to or from it is lost.
void NullModem::Impl::Revive(int End)
{
    if (!Ends[End].IsOpen() || Ends[End].ReopenSlave())
        return;
    Ends[End].Close();
    DropQueue(End);
    DropQueue(1 - End);
}

void NullModem::Impl::Post(std::function<void()> Command)
{
    std::unique_lock L(Mutex);
    if (!Running || Stopping)
        return;
    Pending.push_back(std::move(Command));
    const uint64_t Mine = ++PostedCount;
    L.unlock();
    Signal();
    L.lock();
    Applied.wait(L, [&] { return AppliedCount >= Mine || !Running; });
}

void NullModem::Impl::Stop()
{
    std::lock_guard Life(LifeMutex);
    if (HungUp)
        return;
    HungUp = true;
    {
        std::lock_guard L(Mutex);
        Stopping = true;
    }
    Signal();
    if (Thread.joinable())
        Thread.join();
    {
        std::lock_guard L(Mutex);
        Running = false;
    }
    Applied.notify_all();
    for (auto &E : Ends)
        E.Close();
}

NullModem::NullModem(const LineOptions &Options) : d(std::make_unique<Impl>(Options)) {}

NullModem::~NullModem() { d->Stop(); }

const std::string &NullModem::PathA() const { return d->Ends[0].Path(); }
const std::string &NullModem::PathB() const { return d->Ends[1].Path(); }

void NullModem::SetOptions(const LineOptions &Options)
{
    d->Post([Impl = d.get(), Options] {
        const uint64_t Seed = Impl->Options.Seed;
        Impl->Options = Options;
        Impl->Options.Seed = Seed;
        Impl->ApplyRates();
    });
}

// Bytes already on the wire are lost with the ones that follow.
void NullModem::SetSilent(bool Silent)
{
    d->Post([Impl = d.get(), Silent] {
        if (Silent && !Impl->Silent) {
            Impl->DropQueue(0);
            Impl->DropQueue(1);
        }
        Impl->Silent = Silent;
    });
}

// Injected bytes count as taken from the sender, so that Bytes always equals
// Delivered plus Dropped once the line is idle. A silent line loses them too.
void NullModem::Inject(int Direction, const std::string &Bytes)
{
    if (Direction != 0 && Direction != 1)
        throw std::invalid_argument("NullModem::Inject: direction must be 0 or 1");
    d->Post([Impl = d.get(), Direction, &Bytes] {
        Impl->Count(Direction, Bytes.size(), 0, 0, Impl->Silent ? Bytes.size() : 0);
        if (!Impl->Silent)
            Impl->Enqueue(Direction, reinterpret_cast<const unsigned char *>(Bytes.data()),
                          Bytes.size(), Now());
    });
}

void NullModem::HangUp() { d->Stop(); }

LineStats NullModem::Stats() const
{
    std::lock_guard L(d->StatsMutex);
    return d->Totals;
}

} // namespace nuxkerm::testing
