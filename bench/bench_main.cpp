// nuxkerm-bench: file transfer over the virtual null-modem in both
// directions, with the same settings on both sides (one packet at a time,
// block check 1, packets up to 990 bytes, every control character prefixed,
// no repeat counts):
//   send:    C-Kermit's sender against ours, into the same C-Kermit server;
//   receive: C-Kermit's server against ours, from the same C-Kermit sender.
// Each row is the median of several runs; ratios are against the C-Kermit
// row of the same direction, line and file, measured in the same run of the
// bench.
//
//   nuxkerm-bench [--repeat N] [--size BYTES] [--held-size BYTES] [--baud N]
//                 [--ours PATH] [--no-unlimited] [--no-held]
//                 [--no-send] [--no-receive]
//
// BYTES may end in K or M (binary multiples).
#include "line_limit.h"
#include "measure.h"

#include "kermit_command.h"
#include "test_files.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nuxkerm::bench {
namespace {

using interop::PeerCommand;

// C-Kermit told to receive 990-byte packets announces MAXLX 989, and LENX
// counts the block check: its senders' data fields hold at most 988.
// The held line's limit takes fields of that size in both directions.
constexpr std::size_t ServerMaxData = 988;

SenderProgram CKermitSender()
{
    return {"C-Kermit",
            [](const std::string &Device, const std::filesystem::path &File) {
                return interop::KermitCommand(
                    {interop::PeerKind::CKermit, interop::PeerRole::Send, {File.string()}, true},
                    interop::LineSettings(Device));
            },
            true};
}

// Our sender: nuxkerm-engine-tool, the engine on the line with no dialog
// around it, sends the file and then FINISHes the server itself, as a host
// does with KERMSENDFILE and KERMSENDDONE. Its 1000 ms pause after the Break
// is not on the line and so not in bytes/s; it is in wall s.
PeerCommand OurSenderCommand(const std::string &Tool, const std::string &Device, const std::filesystem::path &File)
{
    return PeerCommand({Tool, "--device", Device, "send", "--finish", File.string()});
}

SenderProgram OurSender(const std::string &Tool)
{
    return {"ours", [Tool](const std::string &Device, const std::filesystem::path &File) {
                return OurSenderCommand(Tool, Device, File);
            },
            true};
}

ReceiverProgram CKermitReceiver()
{
    return {"C-Kermit", [](const std::string &Device) {
                return interop::KermitCommand({interop::PeerKind::CKermit, interop::PeerRole::Server},
                                              interop::LineSettings(Device));
            }};
}

// Our receiver: the engine tool in server mode, until C-Kermit's FINISH; the
// file arrives in its work directory.
PeerCommand OurServerCommand(const std::string &Tool, const std::string &Device)
{
    return PeerCommand({Tool, "--device", Device, "serve"});
}

ReceiverProgram OurReceiver(const std::string &Tool)
{
    return {"ours", [Tool](const std::string &Device) { return OurServerCommand(Tool, Device); }};
}

// The engine tool: --ours, else NUXKERM_ENGINE_TOOL, else beside this program.
std::optional<std::string> FindOurTool(const std::optional<std::string> &Given)
{
    if (Given)
        return Given;
    if (const char *Env = std::getenv("NUXKERM_ENGINE_TOOL"); Env && *Env)
        return std::string(Env);
    std::error_code Error;
    auto Self = std::filesystem::read_symlink("/proc/self/exe", Error);
    if (!Error) {
        auto Beside = Self.parent_path() / "nuxkerm-engine-tool";
        if (::access(Beside.c_str(), X_OK) == 0)
            return Beside.string();
    }
    return std::nullopt;
}

struct Options {
    int Repeat = 3;
    std::size_t Size = 1024 * 1024;
    // A full megabyte takes 4 1/2 minutes a run at 38400 bps; the line's
    // efficiency hardly changes past a few dozen packets.
    std::size_t HeldSize = 128 * 1024;
    std::uint32_t BaudRate = 38400;
    bool Unlimited = true;
    bool Held = true;
    bool Send = true;
    bool Receive = true;
    std::optional<std::string> Ours;
};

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
        else if (Arg == "--ours")
            O.Ours = Value();
        else if (Arg == "--no-unlimited")
            O.Unlimited = false;
        else if (Arg == "--no-held")
            O.Held = false;
        else if (Arg == "--no-send")
            O.Send = false;
        else if (Arg == "--no-receive")
            O.Receive = false;
        else
            throw std::invalid_argument("unknown option " + Arg);
    }
    if (!O.Send && !O.Receive)
        throw std::invalid_argument("--no-send and --no-receive leave nothing to run");
    return O;
}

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

struct Row {
    std::string Direction; // "send" or "receive"
    std::string Line, File, Program;
    double Throughput, LineSeconds, WallSeconds, CpuPerMB, RssMB;
    double Efficiency; // NaN on an unlimited line
};

Row Summarise(const std::string &Direction, const std::string &Line, const std::string &File,
              const std::string &Program, const std::vector<RunFigures> &Runs, double Limit)
{
    auto Pick = [&](auto Field) {
        std::vector<double> Values;
        for (const auto &R : Runs)
            Values.push_back(static_cast<double>(Field(R)));
        return Median(Values);
    };
    Row R{Direction, Line, File, Program,
          Pick([](const RunFigures &F) { return F.Throughput; }),
          Pick([](const RunFigures &F) { return F.LineSeconds; }),
          Pick([](const RunFigures &F) { return F.WallSeconds; }),
          Pick([](const RunFigures &F) { return F.CpuSecondsPerMB; }),
          Pick([](const RunFigures &F) { return F.MaxRssKb; }) / 1024.0,
          NAN};
    if (Limit > 0)
        R.Efficiency = R.Throughput / Limit;
    return R;
}

std::string Ratio(double Value, double Base)
{
    if (!(Base > 0) || std::isnan(Value))
        return "-";
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.2f", Value / Base);
    return Text;
}

void PrintTable(const std::vector<Row> &Rows, const std::string &Direction, const char *Heading,
                const char *Column)
{
    std::printf("\n%s\n%-10s %-7s %-9s %12s %6s %6s %9s %6s %8s %6s %8s %8s\n", Heading, "line", "file", Column,
                "bytes/s", "ratio", "eff.", "CPU s/MB", "ratio", "RSS MB", "ratio", "line s", "wall s");
    for (const auto &R : Rows) {
        if (R.Direction != Direction)
            continue;
        const Row *Base = nullptr;
        for (const auto &B : Rows)
            if (B.Direction == R.Direction && B.Line == R.Line && B.File == R.File && B.Program == "C-Kermit")
                Base = &B;
        char Eff[16] = "-";
        if (!std::isnan(R.Efficiency))
            std::snprintf(Eff, sizeof Eff, "%.1f%%", R.Efficiency * 100);
        std::printf("%-10s %-7s %-9s %12.0f %6s %6s %9.4f %6s %8.1f %6s %8.3f %8.3f\n", R.Line.c_str(),
                    R.File.c_str(), R.Program.c_str(), R.Throughput,
                    Base ? Ratio(R.Throughput, Base->Throughput).c_str() : "-", Eff, R.CpuPerMB,
                    Base ? Ratio(R.CpuPerMB, Base->CpuPerMB).c_str() : "-", R.RssMB,
                    Base ? Ratio(R.RssMB, Base->RssMB).c_str() : "-", R.LineSeconds, R.WallSeconds);
    }
}

void PrintTables(const std::vector<Row> &Rows, const Options &O)
{
    if (O.Send)
        PrintTable(Rows, "send", "Sending, into a C-Kermit server (CPU, RSS, wall s: the sender)", "sender");
    if (O.Receive)
        PrintTable(Rows, "receive", "Receiving, from a C-Kermit sender (CPU, RSS, wall s: the receiver)", "receiver");
    std::printf("\nMedians of %d runs. bytes/s: file bytes over the time the transfer was on the line (first byte\n"
                "to last before the line falls idle). eff.: that against the stop-and-wait limit at %u bps for\n"
                "data fields of %zu characters (bench/line_limit.h). CPU and RSS: the measured process.\n"
                "Ratios: against the C-Kermit row of the same direction, line and file.\n",
                O.Repeat, O.BaudRate, ServerMaxData);
    if (O.Unlimited)
        std::printf("Files: %s on the unlimited line", SizeText(O.Size).c_str());
    if (O.Held)
        std::printf("%s%s on the %u bps line%s", O.Unlimited ? ", " : "Files: ", SizeText(O.HeldSize).c_str(),
                    O.BaudRate,
                    O.HeldSize < O.Size ? " (smaller, to keep a run short; --held-size 1M for the full size)" : "");
    std::printf(".\n");
}

int Run(const Options &O)
{
    std::vector<SenderProgram> Senders;
    std::vector<ReceiverProgram> Receivers;
    if (O.Send)
        Senders.push_back(CKermitSender());
    if (O.Receive)
        Receivers.push_back(CKermitReceiver());
    if (auto Tool = FindOurTool(O.Ours)) {
        if (O.Send)
            Senders.push_back(OurSender(*Tool));
        if (O.Receive)
            Receivers.push_back(OurReceiver(*Tool));
    } else {
        std::cerr << "no engine tool of ours (--ours PATH or NUXKERM_ENGINE_TOOL): C-Kermit rows only\n";
    }

    struct LineCase {
        std::string Name;
        std::uint32_t BaudRate;
        std::size_t Size;
    };
    std::vector<LineCase> Lines;
    if (O.Unlimited)
        Lines.push_back({"unlimited", 0, O.Size});
    if (O.Held)
        Lines.push_back({std::to_string(O.BaudRate), O.BaudRate, O.HeldSize});

    std::vector<Row> Rows;
    for (const auto &L : Lines) {
        for (const std::string Kind : {"text", "binary"}) {
            const std::string Contents = Kind == "text" ? interop::TextContents(L.Size) : interop::BinaryContents(L.Size);
            const double Limit = L.BaudRate ? StopAndWaitLimit(Contents, ServerMaxData, L.BaudRate) : 0;
            const RunSetup Setup{L.BaudRate, Kind + ".dat", Contents};
            std::map<std::string, std::vector<RunFigures>> Sends, Receives;
            // The programs take turns, so that a slow spell of the machine
            // hits them all.
            for (int R = 0; R < O.Repeat; ++R) {
                auto Announce = [&](const char *Direction, const std::string &Name) {
                    std::cerr << L.Name << " " << Kind << " " << L.Size << " bytes, " << Direction << ", " << Name
                              << ", run " << R + 1 << "/" << O.Repeat << "\n";
                };
                for (const auto &S : Senders) {
                    Announce("send", S.Name);
                    Sends[S.Name].push_back(MeasureRun(S, Setup));
                }
                for (const auto &Receiver : Receivers) {
                    Announce("receive", Receiver.Name);
                    Receives[Receiver.Name].push_back(MeasureReceive(Receiver, Setup));
                }
            }
            for (const auto &S : Senders)
                Rows.push_back(Summarise("send", L.Name, Kind, S.Name, Sends[S.Name], Limit));
            for (const auto &Receiver : Receivers)
                Rows.push_back(Summarise("receive", L.Name, Kind, Receiver.Name, Receives[Receiver.Name], Limit));
        }
    }
    PrintTables(Rows, O);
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
