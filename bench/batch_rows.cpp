/*
 * Times batches of files sent by two programs, C-Kermit and the host program, into the same
 * receivers. Each run makes its own files, starts the receiver, then the sender, waits for both
 * and compares what arrived before its time counts. A run that goes wrong throws, and the
 * measuring loop catches that and counts it, so the other runs go on. The printed ratios and aims
 * are worked out from the finished rows alone.
 */
#include "batch_rows.h"

#include "free_line.h"
#include "kermit_command.h"
#include "peer.h"
#include "scratch_dir.h"
#include "test_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace nuxkerm::bench {
namespace {

using interop::KermitCommand;
using interop::LineSettings;
using interop::Peer;
using interop::PeerCommand;
using interop::PeerKind;
using interop::PeerRole;

struct BatchCase {
    const char *Name;
    int Files;
    // Size of the first file; each later one is asked to be a byte longer than the one before.
    std::size_t Size;
    PeerRole Receiver; // Server: until a FINISH; Receive: until the Break
    PeerKind Kind;
};

constexpr BatchCase Cases[] = {
    {"100 x 1 KiB, C-Kermit server", 100, 1024, PeerRole::Server, PeerKind::CKermit},
    {"3 x 20 KiB, gkermit -r", 3, 20 * 1024, PeerRole::Receive, PeerKind::GKermit},
    {"3 x 20 KiB, C-Kermit receive", 3, 20 * 1024, PeerRole::Receive, PeerKind::CKermit},
};

// Both the printed name and the key: SenderCommand picks the command line by it, and PrintBatches
// finds the base row by it.
const char *const CKermit = "C-Kermit";
const char *const Ours = "nuxkerm send";

PeerCommand SenderCommand(const std::string &Program, const std::string &HostProgram, const BatchCase &C,
                          const std::string &Device, const std::vector<std::string> &Paths)
{
    // Only a server needs a FINISH to end; a plain receiver leaves at the Break, so neither sender
    // is told to finish it.
    const bool Finish = C.Receiver == PeerRole::Server;
    if (Program == CKermit)
        return KermitCommand({PeerKind::CKermit, PeerRole::Send, Paths, Finish}, LineSettings(Device));
    std::vector<std::string> Args{HostProgram, "send", "--device", Device};
    if (!Finish)
        Args.push_back("--no-finish");
    Args.insert(Args.end(), Paths.begin(), Paths.end());
    return PeerCommand(Args, {}, {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=", "NUXKERM_FACE=plain"});
}

// One run: the receiver on end B, the sender on end A of an unlimited line;
// the sender's wall seconds when every file arrived whole.
double RunOnce(const std::string &Program, const std::string &HostProgram, const BatchCase &C)
{
    // Declared before the line and the peers, so it is destroyed after them, also when a throw
    // leaves early.
    interop::ScratchDir Scratch("nuxkerm-bench-batch");
    const auto Outbox = Scratch.Sub("outbox"), Inbox = Scratch.Sub("inbox");
    std::vector<std::string> Paths, Names;
    for (int I = 0; I < C.Files; ++I) {
        char Name[32];
        std::snprintf(Name, sizeof Name, "f%03d.bin", I);
        Names.push_back(Name);
        Paths.push_back((Outbox / Name).string());
        // Lengths run 1024, 1025 up to 1123 for the 100-file case, so no two files of a batch are
        // alike and a mix-up shows in the comparison.
        interop::WriteFile(Outbox / Name, interop::BinaryContents(C.Size + static_cast<std::size_t>(I)));
    }
    const auto Line = OpenFreeLine();
    Peer Receiving = interop::StartPeer(KermitCommand({C.Kind, C.Receiver}, LineSettings(Line->PathB())), Inbox);
    // The sender's clock must not include the receiver's start-up, so the sender starts only once
    // the receiver reads the line.
    if (!interop::WaitUntilReading(Receiving, Line->PathB(), interop::DeadlineIn(20)))
        throw std::runtime_error(std::string(C.Name) + ": the receiver never listened");
    Peer Sending = interop::StartPeer(SenderCommand(Program, HostProgram, C, Line->PathA(), Paths), Outbox);
    const interop::PeerResult Sent = interop::WaitPeer(Sending, interop::DeadlineIn(300));
    // The receiver should end soon after the sender, hence the much shorter deadline.
    const interop::PeerResult Received = interop::WaitPeer(Receiving, interop::DeadlineIn(10));
    if (!Sent.Succeeded())
        throw std::runtime_error(Program + " did not send: " + Sent.Describe());
    if (!Received.Succeeded())
        throw std::runtime_error("the receiver: " + Received.Describe());
    // Two clean exits do not prove delivery, so each file is compared too.
    for (const std::string &Name : Names)
        if (auto Difference = interop::FileDifference(Outbox / Name, Inbox / Name))
            throw std::runtime_error(Program + ": " + *Difference);
    return Sent.WallSeconds;
}

} // namespace

std::vector<BatchRow> MeasureBatches(const std::string &HostProgram, int Repeat)
{
    std::vector<BatchRow> Rows;
    for (const BatchCase &C : Cases) {
        // Without gkermit the case gets no row at all, rather than a row of failures.
        if (C.Kind == PeerKind::GKermit && !interop::Installed("gkermit"))
            continue;
        for (const char *Program : {CKermit, Ours}) {
            BatchRow R{C.Name, Program};
            std::vector<double> Seconds;
            for (int I = 0; I < Repeat; ++I) {
                std::cerr << "batch " << C.Name << " " << Program << ", run " << I + 1 << "\n";
                try {
                    Seconds.push_back(RunOnce(Program, HostProgram, C));
                } catch (const std::exception &E) {
                    std::cerr << "batch " << C.Name << " " << Program << " failed: " << E.what() << "\n";
                    ++R.Failed;
                }
            }
            std::sort(Seconds.begin(), Seconds.end());
            // For an even count this takes the upper middle: of 4 runs, the third fastest. With no
            // delivered run it is NaN.
            R.Seconds = Seconds.empty() ? NAN : Seconds[Seconds.size() / 2];
            Rows.push_back(R);
        }
    }
    return Rows;
}

void PrintBatches(const std::vector<BatchRow> &Rows)
{
    std::printf("\nBatches on an unlimited line: the sender's wall seconds (start to exit, closing pauses\n"
                "included), medians; C-Kermit's sender as it comes. Aim: nuxkerm send within 2x C-Kermit's\n"
                "seconds plus its one closing pause (1 s), with every file arrived.\n\n");
    std::printf("%-32s %-14s %9s %7s %6s %s\n", "case", "program", "seconds", "ratio", "failed", "aim");
    for (const BatchRow &R : Rows) {
        const BatchRow *Base = nullptr;
        for (const BatchRow &B : Rows)
            if (B.Case == R.Case && B.Program == CKermit)
                Base = &B;
        char Ratio[16] = "-";
        const char *Aim = "";
        if (Base && R.Program != CKermit) {
            std::snprintf(Ratio, sizeof Ratio, "%.2fx", R.Seconds / Base->Seconds);
            // With a C-Kermit median of 3 s the limit is 7 s. One failed run misses the aim
            // whatever the median, and a NaN on either side makes the comparison false, so that is
            // "NOT met" too.
            Aim = R.Failed == 0 && R.Seconds <= 2 * Base->Seconds + 1.0 ? "met" : "NOT met";
        }
        std::printf("%-32s %-14s %9.2f %7s %6d %s\n", R.Case.c_str(), R.Program.c_str(), R.Seconds, Ratio, R.Failed,
                    Aim);
    }
}

} // namespace nuxkerm::bench
