// nuxkerm-bench: file transfer over the virtual null-modem in both
// directions, every row measured in the same run, printed as one table:
//   send:    C-Kermit's sender, G-Kermit's, ours (the engine tool) and
//            nuxkerm send (the host program with its dialog and face), into
//            the same C-Kermit server;
//   receive: a C-Kermit server, G-Kermit's receiver and our server, from the
//            same C-Kermit sender;
//   get:     on the link slower than its port, a C-Kermit server and ours
//            serving the file to the same C-Kermit GET;
// with the same settings wherever the programs take them (one packet at a
// time, the block check of --block-check, packets up to 990 bytes, every
// control character prefixed, no repeat counts), and a sender's CPU while it
// waits for a peer that never answers; then our sender and server against
// C-Kermit's on damaged lines. Each row is the median of several
// runs; ratios are against the C-Kermit row of the same direction, line and
// file.
//
//   nuxkerm-bench [--repeat N] [--size BYTES] [--held-size BYTES] [--baud N]
//                 [--block-check 1|3] [--idle-seconds S] [--ours PATH]
//                 [--no-unlimited] [--no-held] [--no-send] [--no-receive]
//                 [--no-idle] [--no-gkermit] [--slow-size BYTES] [--no-slow]
//                 [--noisy-size BYTES] [--noisy-line TEXT] [--no-noisy] [--no-latency]
//                 [--latency-seconds S] [--latency-repeat N] [--link-size BYTES]
//                 [--no-link] [--no-startup] [--no-batches]
//
// BYTES may end in K or M (binary multiples).
#include "batch_rows.h"
#include "free_line.h"
#include "line_limit.h"
#include "measure.h"
#include "packet_shape.h"

#include "kermit_command.h"
#include "scratch_dir.h"
#include "test_files.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace nuxkerm::bench {
namespace {

using interop::LineSettings;
using interop::PeerCommand;
using interop::PeerKind;
using interop::PeerRole;

const std::string CKermitName = "C-Kermit";

// --- the programs ------------------------------------------------------------

SenderProgram CKermitSender()
{
    return {CKermitName,
            [](const LineSettings &Line, const std::filesystem::path &File) {
                return interop::KermitCommand({PeerKind::CKermit, PeerRole::Send, {File.string()}, true}, Line);
            },
            true};
}

// G-Kermit sends no FINISH: the bench FINISHes the server after it.
SenderProgram GKermitSender()
{
    return {"G-Kermit",
            [](const LineSettings &Line, const std::filesystem::path &File) {
                return interop::KermitCommand({PeerKind::GKermit, PeerRole::Send, {File.string()}}, Line);
            },
            false};
}

// Our sender: nuxkerm-engine-tool, the engine on the line with no dialog
// around it, sends the file and then FINISHes the server itself, as a host
// does with KERMSENDFILE and KERMSENDDONE. Its 1000 ms pause after the Break
// is not on the line and so not in bytes/s; it is in wall s. The engine
// picks its own block check and packet length.
// The tool's line: the device, and a slow line's speed, which its reply
// timeout follows.
std::vector<std::string> OurLine(const std::string &Tool, const LineSettings &Line)
{
    std::vector<std::string> Args{Tool, "--device", Line.Device};
    if (Line.Speed != 0)
        Args.insert(Args.end(), {"--baud", std::to_string(Line.Speed)});
    return Args;
}

PeerCommand OurSenderCommand(const std::string &Tool, const LineSettings &Line, const std::filesystem::path &File)
{
    std::vector<std::string> Args = OurLine(Tool, Line);
    Args.insert(Args.end(), {"send", "--finish", File.string()});
    return PeerCommand(Args);
}

SenderProgram OurSender(const std::string &Tool)
{
    return {"ours", [Tool](const LineSettings &Line, const std::filesystem::path &File) {
                return OurSenderCommand(Tool, Line, File);
            },
            true};
}

// The host program itself: nuxkerm send, through libnuxkerm.so's exports,
// with its dialog and its face (plain lines into the run's log) as a user
// runs it without a display: no Qt platform named, so the library picks
// its own.
SenderProgram OurHostSender(const std::string &Program)
{
    return {"nuxkerm send", [Program](const LineSettings &Line, const std::filesystem::path &File) {
                std::vector<std::string> Args{Program, "send", "--device", Line.Device};
                // As a user names a slow line's speed: the reply timeout follows it.
                if (Line.Speed != 0)
                    Args.insert(Args.end(), {"--baud", std::to_string(Line.Speed)});
                Args.push_back(File.string());
                return PeerCommand(Args, {},
                                   {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=", "NUXKERM_FACE=plain"});
            },
            true};
}

// The host program as a server, as a user runs it without a display.
ReceiverProgram OurHostServer(const std::string &Program)
{
    return {"nuxkerm server", [Program](const LineSettings &Line) {
                std::vector<std::string> Args{Program, "server", "--device", Line.Device};
                if (Line.Speed != 0)
                    Args.insert(Args.end(), {"--baud", std::to_string(Line.Speed)});
                return PeerCommand(Args, {},
                                   {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=", "NUXKERM_FACE=plain"});
            },
            true};
}

ReceiverProgram CKermitReceiver()
{
    return {CKermitName, [](const LineSettings &Line) {
                return interop::KermitCommand({PeerKind::CKermit, PeerRole::Server}, Line);
            },
            true};
}

// G-Kermit serves nothing: it receives until the Break and leaves.
ReceiverProgram GKermitReceiver()
{
    return {"G-Kermit", [](const LineSettings &Line) {
                return interop::KermitCommand({PeerKind::GKermit, PeerRole::Receive}, Line);
            },
            false};
}

// Our receiver: the engine tool in server mode, until C-Kermit's FINISH; the
// file arrives in its work directory.
PeerCommand OurServerCommand(const std::string &Tool, const LineSettings &Line)
{
    std::vector<std::string> Args = OurLine(Tool, Line);
    Args.push_back("serve");
    return PeerCommand(Args);
}

ReceiverProgram OurReceiver(const std::string &Tool)
{
    return {"ours", [Tool](const LineSettings &Line) { return OurServerCommand(Tool, Line); }, true};
}

// A program of ours beside this one.
std::optional<std::string> Beside(const char *Name)
{
    std::error_code Error;
    auto Self = std::filesystem::read_symlink("/proc/self/exe", Error);
    if (!Error) {
        auto Path = Self.parent_path() / Name;
        if (::access(Path.c_str(), X_OK) == 0)
            return Path.string();
    }
    return std::nullopt;
}

// The engine tool: --ours, else NUXKERM_ENGINE_TOOL, else beside this program.
std::optional<std::string> FindOurTool(const std::optional<std::string> &Given)
{
    if (Given)
        return Given;
    if (const char *Env = std::getenv("NUXKERM_ENGINE_TOOL"); Env && *Env)
        return std::string(Env);
    return Beside("nuxkerm-engine-tool");
}

bool InPath(const std::string &Program)
{
    const char *Path = std::getenv("PATH");
    std::istringstream Dirs(Path ? Path : "");
    std::string Dir;
    while (std::getline(Dirs, Dir, ':')) {
        if (!Dir.empty() && ::access((std::filesystem::path(Dir) / Program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// --- options -------------------------------------------------------------------

struct Options {
    int Repeat = 3;
    std::size_t Size = 1024 * 1024;
    // A full megabyte takes 4 1/2 minutes a run at 38400 bps, and there are
    // twelve such runs a repeat; the line's efficiency hardly changes past a
    // few dozen packets.
    std::size_t HeldSize = 128 * 1024;
    std::uint32_t BaudRate = 38400;
    int BlockCheck = 3;
    // Long enough for a sender to resend its Send-Init at least once.
    double IdleSeconds = 12;
    bool Unlimited = true;
    bool Held = true;
    bool Send = true;
    bool Receive = true;
    bool Idle = true;
    bool GKermit = true;
    std::optional<std::string> Ours;
    // The slow line: at 1200 bps a long packet takes 8.3 s to go out.
    bool Slow = true;
    std::size_t SlowSize = 2048;
    // A 1200 bps link behind a port that every program is told runs at
    // 9600: the reply timers cannot go by the port's speed there.
    bool Link = true;
    std::size_t LinkSize = 6000;
    // Start-up: a file of a few bytes on the unlimited line.
    bool StartUp = true;
    // The damaged lines, at 38400 bps: our sender and server against
    // C-Kermit's, three seeds each.
    bool Noisy = true;
    std::size_t NoisySize = 32 * 1024;
    // Only the damaged lines whose name ("ber 1e-4, as it comes") holds this.
    std::string NoisyLine;
    // The latency lines (115200 and 921600 bps, 1, 4 and 16 ms each way):
    // our sender and server against C-Kermit's as it comes and with the
    // bench's settings but "set window 30"; each file fills this many
    // seconds of the line, runs per row as given.
    bool Latency = true;
    double LatencySeconds = 4;
    int LatencyRepeat = 1;
    // Batches: nuxkerm send against C-Kermit's sender, 100 small files into
    // a C-Kermit server and three into plain receivers.
    bool Batches = true;
};

// Past its start-up, before its first timeout: where the idle window opens.
constexpr double IdleSettle = 2;

std::size_t ParseSize(const std::string &Text)
{
    std::size_t End = 0;
    unsigned long long Value = std::stoull(Text, &End);
    std::string Unit = Text.substr(End);
    if (Unit == "K" || Unit == "k")
        Value *= 1024;
    else if (Unit == "M" || Unit == "m")
        Value *= 1024 * 1024;
    else if (!Unit.empty())
        throw std::invalid_argument("size '" + Text + "'");
    return static_cast<std::size_t>(Value);
}

Options ParseOptions(int Argc, char **Argv)
{
    Options O;
    for (int I = 1; I < Argc; ++I) {
        std::string Arg = Argv[I];
        auto Value = [&]() -> std::string {
            if (I + 1 >= Argc)
                throw std::invalid_argument(Arg + " needs a value");
            return Argv[++I];
        };
        if (Arg == "--repeat")
            O.Repeat = std::max(1, std::stoi(Value()));
        else if (Arg == "--size")
            O.Size = ParseSize(Value());
        else if (Arg == "--held-size")
            O.HeldSize = ParseSize(Value());
        else if (Arg == "--baud")
            O.BaudRate = static_cast<std::uint32_t>(std::stoul(Value()));
        else if (Arg == "--block-check") {
            O.BlockCheck = std::stoi(Value());
            if (O.BlockCheck != 1 && O.BlockCheck != 3)
                throw std::invalid_argument("--block-check: 1 or 3");
        } else if (Arg == "--idle-seconds") {
            O.IdleSeconds = std::stod(Value());
            if (!(O.IdleSeconds > IdleSettle + 1))
                throw std::invalid_argument("--idle-seconds: more than " + std::to_string(IdleSettle + 1));
        } else if (Arg == "--ours")
            O.Ours = Value();
        else if (Arg == "--no-unlimited")
            O.Unlimited = false;
        else if (Arg == "--no-held")
            O.Held = false;
        else if (Arg == "--no-send")
            O.Send = false;
        else if (Arg == "--no-receive")
            O.Receive = false;
        else if (Arg == "--no-idle")
            O.Idle = false;
        else if (Arg == "--no-gkermit")
            O.GKermit = false;
        else if (Arg == "--no-slow")
            O.Slow = false;
        else if (Arg == "--slow-size")
            O.SlowSize = ParseSize(Value());
        else if (Arg == "--no-link")
            O.Link = false;
        else if (Arg == "--link-size")
            O.LinkSize = ParseSize(Value());
        else if (Arg == "--no-startup")
            O.StartUp = false;
        else if (Arg == "--no-noisy")
            O.Noisy = false;
        else if (Arg == "--noisy-size")
            O.NoisySize = ParseSize(Value());
        else if (Arg == "--noisy-line")
            O.NoisyLine = Value();
        else if (Arg == "--no-latency")
            O.Latency = false;
        else if (Arg == "--no-batches")
            O.Batches = false;
        else if (Arg == "--latency-seconds")
            O.LatencySeconds = std::max(0.5, std::stod(Value()));
        else if (Arg == "--latency-repeat")
            O.LatencyRepeat = std::max(1, std::stoi(Value()));
        else
            throw std::invalid_argument("unknown option " + Arg);
    }
    if (!O.Send && !O.Receive && !O.Idle && !O.Noisy && !O.Latency && !O.StartUp && !O.Batches)
        throw std::invalid_argument("--no-send, --no-receive, --no-idle, --no-noisy, --no-latency, --no-startup and "
                                    "--no-batches leave nothing to run");
    return O;
}

// --- figures -----------------------------------------------------------------

std::string SizeText(std::size_t Bytes)
{
    if (Bytes >= 1024 * 1024 && Bytes % (1024 * 1024) == 0)
        return std::to_string(Bytes / (1024 * 1024)) + " MiB";
    if (Bytes >= 1024 && Bytes % 1024 == 0)
        return std::to_string(Bytes / 1024) + " KiB";
    return std::to_string(Bytes) + " bytes";
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    std::size_t N = Values.size();
    return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

template <typename Run, typename Field> double MedianOf(const std::vector<Run> &Runs, Field Get)
{
    std::vector<double> Values;
    for (const auto &R : Runs)
        Values.push_back(static_cast<double>(Get(R)));
    return Median(Values);
}

struct Row {
    std::string Direction; // "send", "receive" or "get" (a server serving C-Kermit's GET)
    std::string Line, File, Program;
    PacketShape Shape;
    double Throughput, LineSeconds, WallSeconds, CpuPerMB, RssMB;
    double Efficiency; // NaN on an unlimited line
};

Row Summarise(const std::string &Direction, const std::string &Line, const std::string &File,
              const std::string &Program, const PacketShape &Shape, const std::vector<RunFigures> &Runs,
              double Limit)
{
    Row R{Direction,
          Line,
          File,
          Program,
          Shape,
          MedianOf(Runs, [](const RunFigures &F) { return F.Throughput; }),
          MedianOf(Runs, [](const RunFigures &F) { return F.LineSeconds; }),
          MedianOf(Runs, [](const RunFigures &F) { return F.WallSeconds; }),
          MedianOf(Runs, [](const RunFigures &F) { return F.CpuSecondsPerMB; }),
          MedianOf(Runs, [](const RunFigures &F) { return F.MaxRssKb; }) / 1024.0,
          NAN};
    if (Limit > 0)
        R.Efficiency = R.Throughput / Limit;
    return R;
}

struct IdleRow {
    std::string Program;
    double WallSeconds, CpuSeconds, Share; // Share: CPU over wall
    double LineBytes;
};

std::string Ratio(double Value, double Base)
{
    if (!(Base > 0) || std::isnan(Value))
        return "-";
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.2f", Value / Base);
    return Text;
}

// The runs that were started again, for the footer.
std::vector<std::string> &RestartedRuns()
{
    static std::vector<std::string> Runs;
    return Runs;
}

// A run that failed before its transfer began (its line locked by another
// program, or a program that never came to read it) goes again on a fresh
// line, and is listed under the table; any other failure stops the bench.
template <typename Measure> auto Retried(const std::string &What, Measure Run)
{
    constexpr int Tries = 3;
    for (int Try = 1;; ++Try) {
        try {
            return Run();
        } catch (const std::runtime_error &E) {
            const bool NotStarted = dynamic_cast<const LineTaken *>(&E) || dynamic_cast<const RunNotStarted *>(&E);
            if (!NotStarted || Try == Tries)
                throw;
            std::cerr << What << ": " << E.what() << "\nagain on a fresh line\n";
            RestartedRuns().push_back(What);
        }
    }
}

// --- packet shapes -------------------------------------------------------------

// Which packets each program's transfers really use: one short run per
// program with the C-Kermit peer logging its packets. Plain letters, so that
// no prefix pair keeps a field below the largest, and enough of them for
// full packets after C-Kermit's first few, which it sends shorter.
struct Shapes {
    std::map<std::string, PacketShape> Send, Receive;
};

PacketShape ShapeFromLog(const std::string &What, const std::filesystem::path &Log)
{
    auto Shape = PacketShapeFromLog(interop::ReadFile(Log));
    if (!Shape)
        throw std::runtime_error(What + ": no Send-Init exchange or data packet in " + Log.string());
    return *Shape;
}

Shapes MeasureShapes(const std::vector<SenderProgram> &Senders, const std::vector<ReceiverProgram> &Receivers,
                     int BlockCheck)
{
    interop::ScratchDir Logs("nuxkerm-bench-shapes");
    std::string Letters;
    for (std::size_t I = 0; I < 16 * 1024; ++I)
        Letters += static_cast<char>('a' + I % 26);
    Shapes Result;
    for (const auto &S : Senders) {
        std::cerr << "packet shape, send, " << S.Name << "\n";
        const RunSetup Setup{0, BlockCheck, "shape.txt", Letters, Logs.Path() / ("send-" + S.Name + ".log")};
        Retried("packet shape, send, " + S.Name, [&] { return MeasureRun(S, Setup); });
        Result.Send[S.Name] = ShapeFromLog(S.Name + " sending", Setup.PacketLog);
    }
    for (const auto &R : Receivers) {
        std::cerr << "packet shape, receive, " << R.Name << "\n";
        const RunSetup Setup{0, BlockCheck, "shape.txt", Letters, Logs.Path() / ("receive-" + R.Name + ".log")};
        Retried("packet shape, receive, " + R.Name, [&] { return MeasureReceive(R, Setup); });
        Result.Receive[R.Name] = ShapeFromLog(R.Name + " receiving", Setup.PacketLog);
    }
    return Result;
}

// --- the table -----------------------------------------------------------------

const Row *BaseOf(const std::vector<Row> &Rows, const Row &R)
{
    for (const auto &B : Rows)
        if (B.Direction == R.Direction && B.Line == R.Line && B.File == R.File && B.Program == CKermitName)
            return &B;
    return nullptr;
}

// A '*' marks a packet setting that differs from the C-Kermit row's.
std::string ShapeCell(std::size_t Value, const Row *Base, std::size_t BaseValue)
{
    return std::to_string(Value) + (Base && Value != BaseValue ? "*" : " ");
}

void PrintTable(const std::vector<Row> &Rows)
{
    std::printf("\n%-7s %-9s %-6s %-12s %4s %5s %10s %6s %6s %9s %6s %7s %6s %7s %7s\n", "dir", "line", "file",
                "program", "chk", "data", "bytes/s", "ratio", "eff.", "CPU s/MB", "ratio", "RSS MB", "ratio",
                "line s", "wall s");
    for (const std::string Direction : {"send", "receive", "get"}) {
        const Row *Previous = nullptr;
        for (const auto &R : Rows) {
            if (R.Direction != Direction)
                continue;
            // A blank line before each direction and each line and file.
            if (!Previous || Previous->Line != R.Line || Previous->File != R.File)
                std::printf("\n");
            Previous = &R;
            const Row *Base = BaseOf(Rows, R);
            char Eff[16] = "-";
            if (!std::isnan(R.Efficiency))
                std::snprintf(Eff, sizeof Eff, "%.1f%%", R.Efficiency * 100);
            // The GET rows have no packet shape of their own measured.
            const bool Shaped = R.Shape.CheckLength != 0;
            std::printf("%-7s %-9s %-6s %-12s %4s %5s %10.0f %6s %6s %9.4f %6s %7.1f %6s %7.3f %7.3f\n",
                        R.Direction.c_str(), R.Line.c_str(), R.File.c_str(), R.Program.c_str(),
                        Shaped ? ShapeCell(R.Shape.CheckLength, Base, Base ? Base->Shape.CheckLength : 0).c_str() : "-",
                        Shaped ? ShapeCell(R.Shape.MaxData, Base, Base ? Base->Shape.MaxData : 0).c_str() : "-",
                        R.Throughput,
                        Base ? Ratio(R.Throughput, Base->Throughput).c_str() : "-", Eff, R.CpuPerMB,
                        Base ? Ratio(R.CpuPerMB, Base->CpuPerMB).c_str() : "-", R.RssMB,
                        Base ? Ratio(R.RssMB, Base->RssMB).c_str() : "-", R.LineSeconds, R.WallSeconds);
        }
    }
}

// What could not be matched, in words: each program whose packets differ
// from C-Kermit's in the same direction.
void PrintShapeNotes(const Shapes &S)
{
    auto Notes = [](const char *Direction, const std::map<std::string, PacketShape> &Of) {
        auto Base = Of.find(CKermitName);
        if (Base == Of.end())
            return;
        for (const auto &[Name, Shape] : Of) {
            if (Name == CKermitName ||
                (Shape.CheckLength == Base->second.CheckLength && Shape.MaxData == Base->second.MaxData))
                continue;
            std::printf("  %s, %s: block check of %zu, data fields of %zu (C-Kermit's row: %zu, %zu).\n", Direction,
                        Name.c_str(), Shape.CheckLength, Shape.MaxData, Base->second.CheckLength,
                        Base->second.MaxData);
        }
    };
    Notes("send", S.Send);
    Notes("receive", S.Receive);
}

void PrintFooter(const Options &O, const Shapes &S)
{
    std::printf("\nMedians of %d runs. send: the program sends into a C-Kermit server; receive: it receives from a\n"
                "C-Kermit sender. CPU s/MB, RSS MB, wall s: the program's process. bytes/s: file bytes over the\n"
                "time the transfer was on the line (first byte to last before the line falls idle).\n"
                "chk, data: the block check (characters) and the largest data field of the row's transfers, from\n"
                "the C-Kermit peer's packet log of a short run before the table's; '*' where they differ from the\n"
                "C-Kermit row's. eff.: bytes/s against the stop-and-wait limit at the row's line speed that this\n"
                "chk and data allow (bench/line_limit.h); '-' on the unlimited line, which has no limit.\n"
                "Ratios: against the C-Kermit row of the same direction, line and file, in this run.\n"
                "Every C-Kermit was told \"set block-check %d\". G-Kermit has no setting for its block check\n"
                "(it offers type 3) nor for the length of the packets it sends; ours picks its own.\n",
                O.Repeat, O.BlockCheck);
    PrintShapeNotes(S);
    if (!RestartedRuns().empty()) {
        std::printf("Runs started again on a fresh line after failing before their transfer (see the log):\n");
        for (const auto &What : RestartedRuns())
            std::printf("  %s\n", What.c_str());
    }
    if (O.Unlimited)
        std::printf("Files: %s on the unlimited line", SizeText(O.Size).c_str());
    if (O.Held)
        std::printf("%s%s on the %u bps line%s", O.Unlimited ? ", " : "Files: ", SizeText(O.HeldSize).c_str(),
                    O.BaudRate,
                    O.HeldSize < O.Size ? " (smaller, to keep a run short; --held-size 1M for the full size)" : "");
    if (O.Slow)
        std::printf("%s%s on the 1200 bps line", O.Unlimited || O.Held ? ", " : "Files: ", SizeText(O.SlowSize).c_str());
    if (O.Link)
        std::printf("%s%s binary on the 1200 bps link behind a port every program is told runs at 9600 (1200/9600)",
                    O.Unlimited || O.Held || O.Slow ? ", " : "Files: ", SizeText(O.LinkSize).c_str());
    std::printf(".\n");

}

void PrintIdle(const std::vector<IdleRow> &Rows, const Options &O)
{
    std::printf("\nWaiting for a silent peer: the sender alone on a line that takes its bytes and never answers,\n"
                "measured from %.0f s after its start to %.0f s (median of %d runs).\n\n",
                IdleSettle, O.IdleSeconds, O.Repeat);
    std::printf("%-8s %7s %8s %8s %6s %10s\n", "sender", "wall s", "CPU s", "CPU %", "ratio", "line bytes");
    const IdleRow *Base = nullptr;
    for (const auto &R : Rows)
        if (R.Program == CKermitName)
            Base = &R;
    for (const auto &R : Rows)
        std::printf("%-8s %7.2f %8.5f %7.3f%% %6s %10.0f\n", R.Program.c_str(), R.WallSeconds, R.CpuSeconds,
                    R.Share * 100, Base ? Ratio(R.Share, Base->Share).c_str() : "-", R.LineBytes);
    for (const auto &R : Rows)
        if (R.Program == "ours")
            std::printf("Aim: under 2%% of one core while waiting. Ours: %.3f%%, %s.\n", R.Share * 100,
                        R.Share < 0.02 ? "under it" : "NOT under it");
    std::printf("CPU %%: CPU seconds over wall seconds, of one core; ratio against C-Kermit's.\n");
}

// --- the run -------------------------------------------------------------------

struct Programs {
    std::vector<SenderProgram> Senders;
    std::vector<ReceiverProgram> Receivers;
};

// C-Kermit always; G-Kermit and ours when they are there.
Programs FindPrograms(const Options &O)
{
    Programs P{{CKermitSender()}, {CKermitReceiver()}};
    if (O.GKermit && InPath("gkermit")) {
        P.Senders.push_back(GKermitSender());
        P.Receivers.push_back(GKermitReceiver());
    } else if (O.GKermit) {
        std::cerr << "no gkermit in PATH: no G-Kermit rows\n";
    }
    if (auto Tool = FindOurTool(O.Ours)) {
        P.Senders.push_back(OurSender(*Tool));
        P.Receivers.push_back(OurReceiver(*Tool));
    } else {
        std::cerr << "no engine tool of ours (--ours PATH or NUXKERM_ENGINE_TOOL): no rows of ours\n";
    }
    if (auto Host = Beside("nuxkerm")) {
        P.Senders.push_back(OurHostSender(*Host));
        P.Receivers.push_back(OurHostServer(*Host));
    } else
        std::cerr << "no nuxkerm beside this program: no rows for nuxkerm send and nuxkerm server\n";
    return P;
}

struct LineCase {
    std::string Name;
    std::uint32_t BaudRate; // 0: unlimited
    std::size_t Size;
    std::uint32_t ToldSpeed = 0; // what the programs are told, when not the line's
    bool TextToo = true;         // a text file as well as a binary one
};

std::vector<LineCase> LineCases(const Options &O)
{
    std::vector<LineCase> Lines;
    if (O.Unlimited)
        Lines.push_back({"unlimited", 0, O.Size});
    if (O.Held)
        Lines.push_back({std::to_string(O.BaudRate), O.BaudRate, O.HeldSize});
    if (O.Slow)
        Lines.push_back({"1200", 1200, O.SlowSize});
    // A minute a run: the binary file only.
    if (O.Link)
        Lines.push_back({"1200/9600", 1200, O.LinkSize, 9600, false});
    return Lines;
}

// Every program's runs of one line and file, then their rows.
void MeasureCase(const Programs &P, const Shapes &Shape, const LineCase &L, const std::string &Kind,
                 const Options &O, std::vector<Row> &Rows)
{
    const std::string Contents = Kind == "text" ? interop::TextContents(L.Size) : interop::BinaryContents(L.Size);
    RunSetup Setup{L.BaudRate, O.BlockCheck, Kind + ".dat", Contents, {}};
    Setup.ToldSpeed = L.ToldSpeed;
    auto Limit = [&](const PacketShape &S) { return L.BaudRate ? StopAndWaitLimit(Contents, S, L.BaudRate) : 0; };
    std::map<std::string, std::vector<RunFigures>> Sends, Receives, Gets;
    // The programs take turns, so that a slow spell of the machine hits
    // them all.
    for (int R = 0; R < O.Repeat; ++R) {
        auto Name = [&](const char *Direction, const std::string &Program) {
            return std::string(Direction) + " " + L.Name + " " + Kind + " " + Program + ", run " +
                   std::to_string(R + 1) + "/" + std::to_string(O.Repeat);
        };
        auto Announce = [&](const char *Direction, const std::string &Program) {
            std::cerr << Name(Direction, Program) << ", " << L.Size << " bytes\n";
        };
        for (const auto &S : P.Senders) {
            Announce("send", S.Name);
            Sends[S.Name].push_back(Retried(Name("send", S.Name), [&] { return MeasureRun(S, Setup); }));
        }
        for (const auto &Receiver : P.Receivers) {
            Announce("receive", Receiver.Name);
            Receives[Receiver.Name].push_back(
                Retried(Name("receive", Receiver.Name), [&] { return MeasureReceive(Receiver, Setup); }));
        }
        // On the link slower than its port, each server also serves the
        // file to C-Kermit's GET.
        if (L.ToldSpeed != 0)
            for (const auto &Server : P.Receivers) {
                if (!Server.Serves)
                    continue;
                Announce("get", Server.Name);
                Gets[Server.Name].push_back(
                    Retried(Name("get", Server.Name), [&] { return MeasureServe(Server, Setup); }));
            }
    }
    for (const auto &S : P.Senders) {
        const PacketShape &Of = Shape.Send.at(S.Name);
        Rows.push_back(Summarise("send", L.Name, Kind, S.Name, Of, Sends[S.Name], Limit(Of)));
    }
    for (const auto &Receiver : P.Receivers) {
        const PacketShape &Of = Shape.Receive.at(Receiver.Name);
        Rows.push_back(Summarise("receive", L.Name, Kind, Receiver.Name, Of, Receives[Receiver.Name], Limit(Of)));
    }
    for (const auto &Server : P.Receivers)
        if (!Gets[Server.Name].empty())
            Rows.push_back(Summarise("get", L.Name, Kind, Server.Name, PacketShape{0, 0}, Gets[Server.Name], 0));
}

std::vector<IdleRow> MeasureIdleRows(const std::vector<SenderProgram> &Waiting, const Options &O)
{
    const RunSetup Setup{0, O.BlockCheck, "idle.dat", interop::TextContents(4096), {}};
    std::map<std::string, std::vector<IdleFigures>> Runs;
    for (int R = 0; R < O.Repeat; ++R) {
        for (const auto &S : Waiting) {
            std::cerr << "idle, " << S.Name << ", run " << R + 1 << "/" << O.Repeat << "\n";
            Runs[S.Name].push_back(
                Retried("idle, " + S.Name, [&] { return MeasureIdle(S, Setup, O.IdleSeconds, IdleSettle); }));
        }
    }
    std::vector<IdleRow> Rows;
    for (const auto &S : Waiting) {
        const auto &Of = Runs[S.Name];
        Rows.push_back({S.Name, MedianOf(Of, [](const IdleFigures &F) { return F.WallSeconds; }),
                        MedianOf(Of, [](const IdleFigures &F) { return F.CpuSeconds; }),
                        MedianOf(Of, [](const IdleFigures &F) { return F.CpuSeconds / F.WallSeconds; }),
                        MedianOf(Of, [](const IdleFigures &F) { return F.LineBytes; })});
    }
    return Rows;
}

// The aims for the programs of ours, as text with the figures; not checked.
void PrintAims(const std::vector<Row> &Rows, const Options &O)
{
    const std::string Held = std::to_string(O.BaudRate);
    for (const auto &R : Rows) {
        const Row *Base = BaseOf(Rows, R);
        if (Base == nullptr || R.Program == CKermitName || R.Program == "G-Kermit")
            continue;
        if (R.Line == Held)
            std::printf("Aim, %s %s %s %s: CPU s/MB within 1.3x C-Kermit's. Ours: %.2fx, %s.\n", R.Direction.c_str(),
                        R.Line.c_str(), R.File.c_str(), R.Program.c_str(), R.CpuPerMB / Base->CpuPerMB,
                        R.CpuPerMB <= 1.3 * Base->CpuPerMB ? "met" : "NOT met");
        if (R.Line == "1200/9600")
            std::printf("Aim, %s %s %s %s: line s within 3x C-Kermit's. Ours: %.2fx, %s.\n", R.Direction.c_str(),
                        R.Line.c_str(), R.File.c_str(), R.Program.c_str(), R.LineSeconds / Base->LineSeconds,
                        R.LineSeconds <= 3 * Base->LineSeconds ? "met" : "NOT met");
    }
}

// --- start-up ------------------------------------------------------------------

// What a send costs when there is next to nothing to send: the program's
// start-up (loading, the line, the Send-Init) and its end.
constexpr std::size_t StartUpFileSize = 16;

struct StartUpRow {
    std::string Program;
    double CpuSeconds, WallSeconds;
};

std::vector<StartUpRow> MeasureStartUp(const std::vector<SenderProgram> &Senders, const Options &O)
{
    const RunSetup Setup{0, O.BlockCheck, "tiny.dat", interop::TextContents(StartUpFileSize), {}};
    std::map<std::string, std::vector<RunFigures>> Runs;
    // More runs than the table's: each is short, and start-up varies.
    const int Repeat = std::max(3, O.Repeat);
    for (int R = 0; R < Repeat; ++R)
        for (const auto &S : Senders) {
            const std::string What = "start-up, " + S.Name + ", run " + std::to_string(R + 1) + "/" + std::to_string(Repeat);
            std::cerr << What << "\n";
            Runs[S.Name].push_back(Retried(What, [&] { return MeasureRun(S, Setup); }));
        }
    std::vector<StartUpRow> Rows;
    for (const auto &S : Senders)
        Rows.push_back({S.Name, MedianOf(Runs[S.Name], [](const RunFigures &F) { return F.CpuSeconds; }),
                        MedianOf(Runs[S.Name], [](const RunFigures &F) { return F.WallSeconds; })});
    return Rows;
}

void PrintStartUp(const std::vector<StartUpRow> &Rows, const Options &O)
{
    std::printf("\nStart-up: a send of a %zu-byte file on the unlimited line into a C-Kermit server, the sender's\n"
                "CPU s (user + system) and wall s, medians of %d runs; ratio against C-Kermit's (kermit -s).\n\n",
                StartUpFileSize, std::max(3, O.Repeat));
    std::printf("%-14s %8s %6s %8s\n", "sender", "CPU s", "ratio", "wall s");
    const StartUpRow *Base = nullptr;
    for (const auto &R : Rows)
        if (R.Program == CKermitName)
            Base = &R;
    for (const auto &R : Rows)
        std::printf("%-14s %8.4f %6s %8.3f\n", R.Program.c_str(), R.CpuSeconds,
                    Base ? Ratio(R.CpuSeconds, Base->CpuSeconds).c_str() : "-", R.WallSeconds);
    for (const auto &R : Rows)
        if (Base != nullptr && R.Program != CKermitName && R.Program != "G-Kermit")
            std::printf("Aim, start-up of %s: CPU within 1.3x C-Kermit's. Ours: %.2fx, %s.\n", R.Program.c_str(),
                        R.CpuSeconds / Base->CpuSeconds, R.CpuSeconds <= 1.3 * Base->CpuSeconds ? "met" : "NOT met");
}

// --- damaged lines -----------------------------------------------------------

struct Damage {
    const char *Name;
    double BitErrorRate, DropRate;
};

// The peer's settings on a damaged line: C-Kermit as it comes (it offers
// windows, and both ends of ours agree to them), or the bench's settings
// with a window of 1 (one packet at a time: each NAK costs ours its 1000 ms
// pause) or of 30.
struct DamagedPeer {
    const char *Name;
    bool AsItComes;
    int Window;
};

constexpr DamagedPeer AsItComesPeer{"as it comes", true, 0};
constexpr DamagedPeer Window1Peer{"window 1", false, 1};
constexpr DamagedPeer Window30Peer{"window 30", false, 30};

struct DamagedLine {
    Damage Line;
    DamagedPeer Peer;
    std::string Name() const { return std::string(Line.Name) + ", " + Peer.Name; }
};

constexpr Damage Ber5{"ber 1e-5", 1e-5, 0}, Ber4{"ber 1e-4", 1e-4, 0}, Drop4{"drop 1e-4", 0, 1e-4};
const DamagedLine DamagedLines[] = {
    {Ber5, Window1Peer},   {Ber4, AsItComesPeer}, {Ber4, Window1Peer},
    {Ber4, Window30Peer},  {Drop4, Window1Peer},
};
constexpr std::uint64_t DamageSeeds[] = {1, 2, 3};
constexpr std::uint32_t DamagedBaud = 38400;

struct NoisyRow {
    std::string Direction, Line, Peer, Program;
    double Throughput; // file bytes over the sender's wall seconds
    double Naks;       // NAKs the C-Kermit server sent (send rows)
    double NakPauseShare; // ours: the 1 s pause after each NAK, over its wall seconds
    int Failed;           // runs that did not deliver the file (a program gave up)
    bool Paused;          // one packet at a time: ours pauses after each NAK
};

// A damaged line may make a program give up (C-Kermit's retry limit): such a
// run is counted, not measured, and the bench goes on.
template <typename Measure>
void Tried(const std::string &What, std::vector<RunFigures> &Runs, int &Failed, Measure Run)
{
    std::cerr << What << "\n";
    try {
        Runs.push_back(Retried(What, Run));
    } catch (const std::runtime_error &E) {
        std::cerr << What << " failed: " << E.what() << "\n";
        ++Failed;
    }
}

// On a damaged line the line span cannot tell a NAK pause from the end of
// the transfer, so the figure is the file over the sending process's whole
// run, the same for every program of a direction.
std::vector<NoisyRow> MeasureNoisy(const Programs &P, const Options &O)
{
    interop::ScratchDir Logs("nuxkerm-bench-noisy");
    const std::string Contents = interop::BinaryContents(O.NoisySize);
    std::vector<NoisyRow> Rows;
    int Run = 0;
    for (const DamagedLine &L : DamagedLines) {
        if (!O.NoisyLine.empty() && L.Name().find(O.NoisyLine) == std::string::npos)
            continue;
        const Damage &D = L.Line;
        std::map<std::string, std::vector<RunFigures>> Sends, Receives;
        std::map<std::string, int> SendFailed, ReceiveFailed;
        for (const std::uint64_t Seed : DamageSeeds) {
            RunSetup Setup{DamagedBaud, O.BlockCheck, "binary.dat", Contents, {}};
            Setup.BitErrorRate = D.BitErrorRate;
            Setup.DropRate = D.DropRate;
            Setup.Seed = Seed;
            Setup.AsItComes = L.Peer.AsItComes;
            Setup.Window = L.Peer.AsItComes ? 1 : L.Peer.Window;
            const std::string Where = L.Name() + ", seed " + std::to_string(Seed);
            for (const auto &S : P.Senders) {
                if (S.Name != CKermitName && S.Name != "ours")
                    continue;
                const std::string What = "send " + Where + ", " + S.Name;
                Setup.PacketLog = Logs.Path() / ("run-" + std::to_string(++Run) + ".log");
                Tried(What, Sends[S.Name], SendFailed[S.Name], [&] { return MeasureRun(S, Setup); });
            }
            Setup.PacketLog.clear();
            for (const auto &R : P.Receivers) {
                if (R.Name != CKermitName && R.Name != "ours")
                    continue;
                const std::string What = "receive " + Where + ", " + R.Name;
                Tried(What, Receives[R.Name], ReceiveFailed[R.Name], [&] { return MeasureReceive(R, Setup); });
            }
        }
        const double Bytes = static_cast<double>(Contents.size());
        const bool Paused = !L.Peer.AsItComes && L.Peer.Window == 1;
        auto Add = [&](const char *Direction, const std::string &Program, const std::vector<RunFigures> &Of,
                       int Failed) {
            if (Of.empty()) {
                Rows.push_back({Direction, D.Name, L.Peer.Name, Program, NAN, NAN, NAN, Failed, Paused});
                return;
            }
            Rows.push_back({Direction, D.Name, L.Peer.Name, Program,
                            MedianOf(Of, [&](const RunFigures &F) { return Bytes / F.SenderWallSeconds; }),
                            MedianOf(Of, [](const RunFigures &F) { return F.PeerNaks; }),
                            MedianOf(Of, [](const RunFigures &F) { return F.PeerNaks * 1.0 / F.SenderWallSeconds; }),
                            Failed, Paused});
        };
        for (const auto &[Name, Of] : Sends)
            Add("send", Name, Of, SendFailed[Name]);
        for (const auto &[Name, Of] : Receives)
            Add("receive", Name, Of, ReceiveFailed[Name]);
    }
    return Rows;
}

void PrintNoisy(const std::vector<NoisyRow> &Rows, const Options &O)
{
    std::printf("\nDamaged lines at %u bps, %s binary, medians of seeds 1, 2, 3. peer: every C-Kermit of the row as it\n"
                "comes (it offers windows, and ours agree), or with the settings above and \"set window N\".\n"
                "bytes/s: file bytes over the sending process's wall seconds (start-up and ours' closing 1 s pause\n"
                "included). NAKs: those the C-Kermit server sent to the sender. NAK pause: one packet at a time,\n"
                "ours waits 1 s after each NAK (the system's design), as a share of its wall seconds; C-Kermit\n"
                "resends at once. With a window in force ours answers a NAK at once too. ratio: against the\n"
                "C-Kermit row of the same direction, line and peer.\n\n",
                DamagedBaud, SizeText(O.NoisySize).c_str());
    std::printf("%-8s %-10s %-12s %-8s %10s %6s %6s %10s %6s\n", "dir", "line", "peer", "program", "bytes/s", "ratio",
                "NAKs", "NAK pause", "failed");
    auto BaseOf = [&](const NoisyRow &R) -> const NoisyRow * {
        for (const auto &B : Rows)
            if (B.Direction == R.Direction && B.Line == R.Line && B.Peer == R.Peer && B.Program == CKermitName)
                return &B;
        return nullptr;
    };
    for (const auto &R : Rows) {
        const NoisyRow *Base = BaseOf(R);
        char Naks[16] = "-", Pause[16] = "-";
        if (R.Direction == "send") {
            std::snprintf(Naks, sizeof Naks, "%.0f", R.Naks);
            if (R.Program == "ours" && R.Paused)
                std::snprintf(Pause, sizeof Pause, "%.1f%%", R.NakPauseShare * 100);
        }
        std::printf("%-8s %-10s %-12s %-8s %10.0f %6s %6s %10s %6d\n", R.Direction.c_str(), R.Line.c_str(),
                    R.Peer.c_str(), R.Program.c_str(), R.Throughput,
                    Base ? Ratio(R.Throughput, Base->Throughput).c_str() : "-", Naks, Pause, R.Failed);
    }
    for (const auto &R : Rows) {
        const NoisyRow *Base = BaseOf(R);
        if (R.Program != "ours" || Base == nullptr)
            continue;
        const std::string Where = R.Line + ", peer " + R.Peer;
        if (R.Direction == "receive")
            std::printf("Aim, receiving on %s: at least C-Kermit's bytes/s. Ours: %s.\n", Where.c_str(),
                        !(R.Throughput < Base->Throughput) ? "met" : "NOT met");
        else if (R.Line == "ber 1e-4" && R.Peer == Window1Peer.Name)
            // One packet at a time the 1 s pause after each NAK bounds the
            // rate by design; such a peer is owed every file, not a speed.
            std::printf("Aim, sending on %s: every file arrives. Ours: %s (%sx C-Kermit's bytes/s, bounded by the 1 s "
                        "pause after each NAK, kept by design).\n",
                        Where.c_str(), R.Failed == 0 ? "met" : "NOT met", Ratio(R.Throughput, Base->Throughput).c_str());
        else if (R.Line == "ber 1e-4")
            std::printf("Aim, sending on %s: every file arrives and at least 0.9x C-Kermit's bytes/s. Ours: %s.\n",
                        Where.c_str(), R.Failed == 0 && R.Throughput >= 0.9 * Base->Throughput ? "met" : "NOT met");
    }
}

// --- lines with latency --------------------------------------------------------

// What a USB-serial adapter adds to every turnaround, each way.
constexpr std::uint32_t LatencyBauds[] = {115200, 921600};
constexpr std::uint32_t Latencies[] = {1, 4, 16};
const std::string CKermitDefaults = "C-Kermit as it comes";
const std::string CKermitWindowed = "C-Kermit window 30";

struct LatencyRow {
    std::string Direction;
    std::uint32_t Baud, LatencyMs;
    std::string Program;
    double Throughput; // file bytes per second on the line
    double Wire;       // the sender's bytes on the line per file byte
};

// The peer of every run keeps the bench's settings with "set window 30";
// the measured C-Kermit runs as it comes, or like its peer.
SenderProgram AsItComes(SenderProgram S)
{
    S.Name = CKermitDefaults;
    S.Command = [Inner = S.Command](LineSettings Line, const std::filesystem::path &File) {
        Line.AsItComes = true;
        return Inner(Line, File);
    };
    return S;
}

ReceiverProgram AsItComes(ReceiverProgram R)
{
    R.Name = CKermitDefaults;
    R.Command = [Inner = R.Command](LineSettings Line) {
        Line.AsItComes = true;
        return Inner(Line);
    };
    return R;
}

std::vector<LatencyRow> MeasureLatency(const Programs &P, const Options &O)
{
    std::vector<SenderProgram> Senders;
    std::vector<ReceiverProgram> Receivers;
    for (const auto &S : P.Senders) {
        if (S.Name == CKermitName) {
            Senders.push_back(AsItComes(S));
            Senders.push_back(S);
            Senders.back().Name = CKermitWindowed;
        } else if (S.Name == "ours") {
            Senders.push_back(S);
        }
    }
    for (const auto &R : P.Receivers) {
        if (R.Name == CKermitName) {
            Receivers.push_back(AsItComes(R));
            Receivers.push_back(R);
            Receivers.back().Name = CKermitWindowed;
        } else if (R.Name == "ours") {
            Receivers.push_back(R);
        }
    }
    std::vector<LatencyRow> Rows;
    for (const std::uint32_t Baud : LatencyBauds) {
        const auto Size = static_cast<std::size_t>(Baud / 10 * O.LatencySeconds);
        RunSetup Setup{Baud, O.BlockCheck, "latency.bin", interop::BinaryContents(Size), {}};
        Setup.Window = 30;
        Setup.HalfSizeEnds = true;
        for (const std::uint32_t Latency : Latencies) {
            Setup.LatencyMs = Latency;
            const std::string Line = std::to_string(Baud) + " bps, " + std::to_string(Latency) + " ms";
            std::map<std::string, std::vector<RunFigures>> Sends, Receives;
            for (int Repeat = 0; Repeat < O.LatencyRepeat; ++Repeat) {
                if (O.Send)
                    for (const auto &S : Senders)
                        Sends[S.Name].push_back(
                            Retried("send, " + Line + ", " + S.Name, [&] { return MeasureRun(S, Setup); }));
                if (O.Receive)
                    for (const auto &R : Receivers)
                        Receives[R.Name].push_back(
                            Retried("receive, " + Line + ", " + R.Name, [&] { return MeasureReceive(R, Setup); }));
            }
            auto Add = [&](const char *Direction, const std::map<std::string, std::vector<RunFigures>> &Of) {
                for (const auto &[Name, Runs] : Of)
                    Rows.push_back({Direction, Baud, Latency, Name,
                                    MedianOf(Runs, [](const RunFigures &F) { return F.Throughput; }),
                                    MedianOf(Runs, [](const RunFigures &F) { return F.LinePerFileByte; })});
            };
            Add("send", Sends);
            Add("receive", Receives);
        }
    }
    return Rows;
}

void PrintLatency(const std::vector<LatencyRow> &Rows, const Options &O)
{
    std::printf("\nLines with latency each way, %s seconds of the line per file (binary), medians of %d run(s).\n"
                "Every peer: the settings above with \"set window 30\"; the measured C-Kermit as it comes, or with\n"
                "those settings. bytes/s: file bytes over the transfer's time on the line; line: of the line's\n"
                "bytes/s (10 bits a byte); wire: the sender's bytes on the line per file byte. Ratios: ours\n"
                "against each C-Kermit of the same row.\n\n",
                std::to_string(O.LatencySeconds).substr(0, 4).c_str(), O.LatencyRepeat);
    std::printf("%-8s %8s %4s %-22s %10s %6s %6s %8s %8s\n", "dir", "bps", "ms", "program", "bytes/s", "line",
                "wire", "/as-is", "/win30");
    auto Find = [&](const LatencyRow &R, const std::string &Program) -> const LatencyRow * {
        for (const auto &B : Rows)
            if (B.Direction == R.Direction && B.Baud == R.Baud && B.LatencyMs == R.LatencyMs && B.Program == Program)
                return &B;
        return nullptr;
    };
    bool MetDefaults = true, MetWindowed = true;
    for (const auto &R : Rows) {
        const LatencyRow *Defaults = Find(R, CKermitDefaults);
        const LatencyRow *Windowed = Find(R, CKermitWindowed);
        const bool Ours = R.Program == "ours";
        char Line[16];
        std::snprintf(Line, sizeof Line, "%.0f%%", R.Throughput / (R.Baud / 10.0) * 100);
        std::printf("%-8s %8u %4u %-22s %10.0f %6s %6.3f %8s %8s\n", R.Direction.c_str(), R.Baud, R.LatencyMs,
                    R.Program.c_str(), R.Throughput, Line, R.Wire,
                    Ours && Defaults ? Ratio(R.Throughput, Defaults->Throughput).c_str() : "-",
                    Ours && Windowed ? Ratio(R.Throughput, Windowed->Throughput).c_str() : "-");
        if (Ours && Defaults && R.Throughput < 0.95 * Defaults->Throughput)
            MetDefaults = false;
        if (Ours && Windowed && R.Throughput < 0.95 * Windowed->Throughput)
            MetWindowed = false;
    }
    // A full line shows in "line": C-Kermit as it comes leaves most control
    // characters bare, so the same file takes fewer bytes from it.
    std::printf("Aim: ours at least 0.95x C-Kermit's windowed throughput on every row: against %s %s, "
                "against %s %s.\n",
                CKermitWindowed.c_str(), MetWindowed ? "met" : "NOT met", CKermitDefaults.c_str(),
                MetDefaults ? "met" : "NOT met");
}

int Run(const Options &O)
{
    const Programs All = FindPrograms(O);
    Programs Measured = All;
    if (!O.Send)
        Measured.Senders.clear();
    if (!O.Receive)
        Measured.Receivers.clear();

    const Shapes Shape = MeasureShapes(Measured.Senders, Measured.Receivers, O.BlockCheck);
    std::vector<Row> Rows;
    for (const auto &L : LineCases(O))
        for (const std::string Kind : {"text", "binary"})
            if (L.TextToo || Kind != "text")
                MeasureCase(Measured, Shape, L, Kind, O, Rows);
    const std::vector<StartUpRow> StartUp = O.StartUp ? MeasureStartUp(All.Senders, O) : std::vector<StartUpRow>{};
    // The idle runs take every sender, whether or not the send rows run.
    const std::vector<IdleRow> Idle = O.Idle ? MeasureIdleRows(All.Senders, O) : std::vector<IdleRow>{};
    const std::vector<NoisyRow> Noisy = O.Noisy ? MeasureNoisy(Measured, O) : std::vector<NoisyRow>{};
    const std::vector<LatencyRow> Latency = O.Latency ? MeasureLatency(All, O) : std::vector<LatencyRow>{};
    std::vector<BatchRow> Batches;
    if (O.Batches) {
        if (const auto Host = Beside("nuxkerm"))
            Batches = MeasureBatches(*Host, O.Repeat);
        else
            std::cerr << "no nuxkerm beside this program: no batch rows\n";
    }

    if (!Rows.empty()) {
        PrintTable(Rows);
        PrintFooter(O, Shape);
        PrintAims(Rows, O);
    }
    if (!StartUp.empty())
        PrintStartUp(StartUp, O);
    if (!Idle.empty())
        PrintIdle(Idle, O);
    if (!Noisy.empty())
        PrintNoisy(Noisy, O);
    if (!Latency.empty())
        PrintLatency(Latency, O);
    if (!Batches.empty())
        PrintBatches(Batches);
    return 0;
}

} // namespace
} // namespace nuxkerm::bench

int main(int Argc, char **Argv)
{
    try {
        return nuxkerm::bench::Run(nuxkerm::bench::ParseOptions(Argc, Argv));
    } catch (const std::exception &E) {
        std::cerr << "nuxkerm-bench: " << E.what() << "\n";
        return 1;
    }
}
