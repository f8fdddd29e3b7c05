#include "measure.h"

#include "free_line.h"
#include "line_limit.h"
#include "line_monitor.h"
#include "packet_log.h"
#include "transfer_span.h"

#include "scratch_dir.h"
#include "test_files.h"

#include "nullmodem.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace nuxkerm::bench {

namespace {

using namespace nuxkerm::interop;

// Longer than any pause inside a transfer on a sound line (bytes move at the
// line's pace, and a packet's answer follows within milliseconds), shorter
// than the 300 ms C-Kermit's command sleeps before its FINISH (see
// kermit_command.cpp) and this side's 1000 ms pause after the Break: neither
// is the file's time on the line. Only a pause once the file's encoded size has gone through ends the
// transfer, so a slow spell of the machine before that cannot cut it short.
constexpr double IdleSeconds = 0.2;

// A sender that is done has FINISHed the server; give it this long to leave.
constexpr double ServerLeaves = 3;

[[noreturn]] void Fail(const std::string &What, const PeerResult &Result)
{
    throw std::runtime_error(What + ": " + Result.Describe());
}

// The line as the run's C-Kermit peer sees it; only the peer of the
// measured program logs packets, so that the log costs the measured one
// nothing.
LineSettings PeerLine(const std::string &Device, const RunSetup &Setup, bool Logs = false)
{
    LineSettings Line(Device);
    Line.BlockCheck = Setup.BlockCheck;
    Line.Window = Setup.Window;
    Line.AsItComes = Setup.AsItComes;
    // The programs are told the line's speed, as a user sets a port to the
    // speed of its line: their timeouts follow it, and so does how long our
    // driver gathers a short answer. Untold, a pseudo-terminal passes for
    // 9600 bps whatever the line simulator carries.
    if (Setup.ToldSpeed != 0)
        Line.Speed = Setup.ToldSpeed;
    else
        Line.Speed = Setup.BaudRate;
    if (Logs)
        Line.PacketLog = Setup.PacketLog;
    return Line;
}

// Generous: prefixing can add a third to the bytes on a held line. On a
// damaged one most long packets go more than once, and a sender of ours
// pauses 1 s after each NAK.
double SendDeadline(const RunSetup &Setup)
{
    const double Expected =
        Setup.BaudRate ? static_cast<double>(Setup.Contents.size()) * 1.4 * 10 / Setup.BaudRate : 0;
    const bool Damaged = Setup.BitErrorRate > 0 || Setup.DropRate > 0;
    return 60 + (Damaged ? 15 : 3) * Expected;
}

// C-Kermit sends a name in upper case; its receiver turns it back to lower
// case, a server of ours keeps it as it comes.
std::string ArrivedName(const std::filesystem::path &Inbox, const std::string &Name)
{
    std::string Upper = Name;
    for (char &C : Upper)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return !std::filesystem::exists(Inbox / Name) && std::filesystem::exists(Inbox / Upper) ? Upper : Name;
}

// The figures of a run whose file arrived intact: the line's from the
// samples, the process's from Measured (the sender or the receiver).
RunFigures Figures(const std::string &Name, const std::vector<LineSample> &Samples, const RunSetup &Setup,
                   const PeerResult &Measured)
{
    const std::uint64_t Ends = Setup.HalfSizeEnds ? Setup.Contents.size() / 2 : EncodedSize(Setup.Contents);
    auto Span = FindTransferSpan(Samples, Ends, IdleSeconds);
    if (!Span || Span->Seconds() <= 0)
        throw std::runtime_error(Name + ": no transfer seen on the line");

    RunFigures Result;
    const double Megabytes = static_cast<double>(Setup.Contents.size()) / (1024.0 * 1024.0);
    Result.LineSeconds = Span->Seconds();
    Result.Throughput = static_cast<double>(Setup.Contents.size()) / Result.LineSeconds;
    if (!Setup.Contents.empty())
        Result.LinePerFileByte = static_cast<double>(Span->Forward) / static_cast<double>(Setup.Contents.size());
    Result.WallSeconds = Measured.WallSeconds;
    Result.CpuSeconds = Measured.UserSeconds + Measured.SystemSeconds;
    Result.CpuSecondsPerMB = Megabytes > 0 ? Result.CpuSeconds / Megabytes : 0;
    Result.MaxRssKb = Measured.MaxRssKb;
    return Result;
}

// The NAKs a C-Kermit peer sent, from its packet log; 0 without one.
int PeerNaks(const std::filesystem::path &Log)
{
    if (Log.empty() || !std::filesystem::exists(Log))
        return 0;
    int N = 0;
    for (const auto &P : interop::ReadPacketLog(Log))
        N += P.Sent && P.Type == 'N';
    return N;
}

bool HasExited(pid_t Pid)
{
    std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
    std::string Line;
    if (!std::getline(In, Line))
        return true;
    // The state follows the command name, which is in parentheses and may
    // itself hold spaces and parentheses.
    const auto Close = Line.rfind(')');
    return Close == std::string::npos || Close + 2 >= Line.size() || Line[Close + 2] == 'Z' ||
           Line[Close + 2] == 'X';
}

// The CPU time of a running child so far, user and system together, summed
// over its threads. The scheduler's own count (/proc/PID/task/TID/schedstat,
// nanoseconds) rather than /proc/PID/stat, whose 10 ms ticks are too coarse
// for a program that sleeps nearly all the time. Nothing once it has exited.
std::optional<double> CpuSecondsSoFar(pid_t Pid)
{
    if (HasExited(Pid))
        return std::nullopt;
    std::error_code Error;
    unsigned long long Nanoseconds = 0;
    for (const auto &Task : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/task", Error)) {
        std::ifstream In(Task.path() / "schedstat");
        unsigned long long OnCpu = 0;
        if (In >> OnCpu)
            Nanoseconds += OnCpu;
    }
    if (Error)
        return std::nullopt;
    return static_cast<double>(Nanoseconds) / 1e9;
}

// A run's scratch directories, the file to send in its outbox, and a free
// line of the run's speed.
struct RunPlace {
    explicit RunPlace(const RunSetup &Setup)
    {
        WriteFile(Outbox / Setup.FileName, Setup.Contents);
        nuxkerm::testing::LineOptions Options;
        Options.BaudRate = Setup.BaudRate;
        Options.BitErrorRate = Setup.BitErrorRate;
        Options.DropRate = Setup.DropRate;
        Options.Seed = Setup.Seed;
        Options.LatencyMs = Setup.LatencyMs;
        Line = OpenFreeLine(Options);
    }

    ScratchDir Scratch{"nuxkerm-bench"};
    std::filesystem::path Outbox = Scratch.Sub("outbox");
    std::filesystem::path Inbox = Scratch.Sub("inbox");
    std::unique_ptr<nuxkerm::testing::NullModem> Line;
};

// Starts the program of Command on Device, in Dir, and waits until it reads
// the line; one that never does fails the run before its transfer.
Peer StartListening(const std::string &Name, const PeerCommand &Command, const std::string &Device,
                    const std::filesystem::path &Dir)
{
    Peer Started = StartPeer(Command, Dir);
    if (!WaitUntilReading(Started, Device, DeadlineIn(20))) {
        CheckNotTaken(Device, Started.Pid(), Name + " never listened");
        throw RunNotStarted(Name + " never listened: " + WaitPeer(Started, DeadlineIn(0)).Describe());
    }
    return Started;
}

} // namespace

RunFigures MeasureRun(const SenderProgram &Sender, const RunSetup &Setup)
{
    const RunPlace Place(Setup);
    const auto &Outbox = Place.Outbox;
    const auto &Inbox = Place.Inbox;
    const nuxkerm::testing::NullModem &Line = *Place.Line;

    const LineSettings ServerEnd = PeerLine(Line.PathB(), Setup, true);
    Peer Server = StartListening("the C-Kermit server", KermitCommand({PeerKind::CKermit, PeerRole::Server}, ServerEnd),
                                 ServerEnd.Device, Inbox);

    LineMonitor Monitor(Line);
    Peer Sending = StartPeer(Sender.Command(PeerLine(Line.PathA(), Setup), Outbox / Setup.FileName), Outbox);
    PeerResult Sent = WaitPeer(Sending, DeadlineIn(SendDeadline(Setup)));
    std::vector<LineSample> Samples = Monitor.Stop();
    if (!Sent.Succeeded()) {
        CheckNotTaken(Line.PathA(), Sending.Pid(), Sender.Name + " did not send");
        Fail(Sender.Name + " did not send", Sent);
    }

    PeerResult Served;
    if (Sender.Finishes) {
        Served = WaitPeer(Server, DeadlineIn(ServerLeaves));
    } else {
        // Only once the server is back at its command wait, input flushed.
        WaitUntilReading(Server, ServerEnd.Device, DeadlineIn(ServerLeaves));
        Peer Finisher = StartPeer(KermitCommand({PeerKind::CKermit, PeerRole::Finish}, PeerLine(Line.PathA(), Setup)),
                                  Outbox);
        PeerResult Finished = WaitPeer(Finisher, DeadlineIn(20));
        Served = WaitPeer(Server, DeadlineIn(ServerLeaves));
        if (!Finished.Succeeded()) {
            CheckNotTaken(Line.PathA(), Finisher.Pid(), "FINISH after " + Sender.Name);
            Fail("FINISH after " + Sender.Name, Finished);
        }
    }
    if (!Served.Succeeded())
        Fail("the C-Kermit server", Served);
    if (auto Difference = FileDifference(Outbox / Setup.FileName, Inbox / ArrivedName(Inbox, Setup.FileName)))
        throw std::runtime_error(Sender.Name + ": " + *Difference);

    RunFigures Result = Figures(Sender.Name, Samples, Setup, Sent);
    Result.SenderWallSeconds = Sent.WallSeconds;
    Result.PeerNaks = PeerNaks(Setup.PacketLog);
    return Result;
}

namespace {

// What a run against a C-Kermit at the far end says when it fails.
struct FarWords {
    std::string FarFailed;      // C-Kermit did not finish its part
    std::string MeasuredFailed; // the measured program did not
    std::string Wrong;          // after the measured program's name: the file came wrong
};

// The measured program (Name), which already listens, against the C-Kermit
// of FarCommand on FarDevice: the line's samples from the moment C-Kermit
// starts, both results checked, the file compared, and the measured
// program's figures. The sender's wall s is the measured program's when it
// is the one that sends.
RunFigures AgainstCKermit(const std::string &Name, Peer &Measured, const PeerCommand &FarCommand,
                          const std::string &FarDevice, const std::filesystem::path &FarDir, const RunPlace &Place,
                          const RunSetup &Setup, const FarWords &Words, bool MeasuredSends)
{
    LineMonitor Monitor(*Place.Line);
    Peer Far = StartPeer(FarCommand, FarDir);
    PeerResult FarDone = WaitPeer(Far, DeadlineIn(SendDeadline(Setup)));
    // C-Kermit's FINISH, or for a plain receiver the Break, is its last
    // packet: the measured program leaves right after.
    PeerResult Done = WaitPeer(Measured, DeadlineIn(FarDone.Succeeded() ? ServerLeaves : 0));
    std::vector<LineSample> Samples = Monitor.Stop();
    if (!FarDone.Succeeded()) {
        CheckNotTaken(FarDevice, Far.Pid(), Words.FarFailed);
        throw std::runtime_error(Words.FarFailed + ": " + FarDone.Describe() + "\n" + Name + ": " + Done.Describe());
    }
    if (!Done.Succeeded())
        Fail(Words.MeasuredFailed, Done);
    if (auto Difference =
            FileDifference(Place.Outbox / Setup.FileName, Place.Inbox / ArrivedName(Place.Inbox, Setup.FileName)))
        throw std::runtime_error(Name + Words.Wrong + *Difference);

    RunFigures Result = Figures(Name, Samples, Setup, Done);
    Result.SenderWallSeconds = MeasuredSends ? Done.WallSeconds : FarDone.WallSeconds;
    return Result;
}

} // namespace

RunFigures MeasureReceive(const ReceiverProgram &Receiver, const RunSetup &Setup)
{
    const RunPlace Place(Setup);
    const nuxkerm::testing::NullModem &Line = *Place.Line;

    // The receiver first, and only once it reads the line does C-Kermit start
    // sending: a Send-Init before that would be flushed and cost a timeout.
    const std::string ReceiverEnd = Line.PathB();
    Peer Receiving =
        StartListening(Receiver.Name, Receiver.Command(PeerLine(ReceiverEnd, Setup)), ReceiverEnd, Place.Inbox);
    const PeerCommand Sender = KermitCommand(
        {PeerKind::CKermit, PeerRole::Send, {(Place.Outbox / Setup.FileName).string()}, Receiver.Serves},
        PeerLine(Line.PathA(), Setup, true));
    return AgainstCKermit(Receiver.Name, Receiving, Sender, Line.PathA(), Place.Outbox, Place, Setup,
                          {"C-Kermit did not send to " + Receiver.Name, Receiver.Name + " did not receive",
                           " received the file wrong: "},
                          false);
}

RunFigures MeasureServe(const ReceiverProgram &Server, const RunSetup &Setup)
{
    const RunPlace Place(Setup);
    const nuxkerm::testing::NullModem &Line = *Place.Line;

    // The server on end A serves from the outbox, where the file is; it
    // reads the line before C-Kermit asks.
    const std::string ServerEnd = Line.PathA();
    Peer Serving = StartListening(Server.Name, Server.Command(PeerLine(ServerEnd, Setup)), ServerEnd, Place.Outbox);
    const PeerCommand Client =
        KermitCommand({PeerKind::CKermit, PeerRole::Get, {Setup.FileName}, true}, PeerLine(Line.PathB(), Setup, true));
    return AgainstCKermit(Server.Name, Serving, Client, Line.PathB(), Place.Inbox, Place, Setup,
                          {"C-Kermit's GET from " + Server.Name + " failed", Server.Name + " did not serve",
                           " served the file wrong: "},
                          true);
}

IdleFigures MeasureIdle(const SenderProgram &Sender, const RunSetup &Setup, double Seconds, double Settle)
{
    ScratchDir Scratch("nuxkerm-bench");
    const auto Outbox = Scratch.Sub("outbox");
    WriteFile(Outbox / Setup.FileName, Setup.Contents);

    // Whatever the sender writes is taken off the line and goes nowhere.
    const auto FreeLine = OpenFreeLine();
    nuxkerm::testing::NullModem &Line = *FreeLine;
    Line.SetSilent(true);

    using Clock = std::chrono::steady_clock;
    const auto Start = Clock::now();
    auto At = [&](double S) {
        return Start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(S));
    };
    auto Since = [](Clock::time_point From) { return std::chrono::duration<double>(Clock::now() - From).count(); };
    Peer Sending = StartPeer(Sender.Command(PeerLine(Line.PathA(), Setup), Outbox / Setup.FileName), Outbox);
    std::this_thread::sleep_until(At(Settle));
    const auto Opened = Clock::now();
    const auto Before = CpuSecondsSoFar(Sending.Pid());
    if (!Before)
        Fail(Sender.Name + " left before its wait could be measured", WaitPeer(Sending, DeadlineIn(0)));

    // The window closes before the program is ended, so that what it does
    // on its way out (C-Kermit takes half a second to close a line) is not
    // in it; one that gives up sooner is measured to its exit.
    IdleFigures Result;
    std::optional<double> Now = Before;
    while (Now && Clock::now() < At(Seconds)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Now = CpuSecondsSoFar(Sending.Pid());
    }
    Result.WallSeconds = Since(Opened);
    PeerResult Ended = WaitPeer(Sending, DeadlineIn(0));
    Result.CpuSeconds = (Now ? *Now : Ended.UserSeconds + Ended.SystemSeconds) - *Before;
    Result.LineBytes = Line.Stats().Bytes[0];
    if (Result.LineBytes == 0) {
        CheckNotTaken(Line.PathA(), Sending.Pid(), Sender.Name + " sent nothing");
        Fail(Sender.Name + " sent nothing while it waited", Ended);
    }
    return Result;
}

} // namespace nuxkerm::bench
