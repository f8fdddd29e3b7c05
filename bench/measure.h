// One measured run over a fresh null-modem, in either direction:
//   MeasureRun: a sender on end A sends one file to a C-Kermit server on end
//     B, which is then told to FINISH;
//   MeasureReceive: a receiver on end B takes one file from C-Kermit on end
//     A, which then tells it to FINISH when it is a server;
//   MeasureServe: a server on end A serves one file to C-Kermit's GET on
//     end B, which then tells it to FINISH.
// The file goes from A to B every way.
// MeasureIdle: a sender on a line that takes its bytes and never answers.
#pragma once

#include "kermit_command.h"
#include "peer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace nuxkerm::bench {

// The program that sends: Command gives its command line for sending File
// (its directory is the program's work directory) over Line.Device, with
// the run's settings in Line.
struct SenderProgram {
    std::string Name;
    std::function<interop::PeerCommand(const interop::LineSettings &Line, const std::filesystem::path &File)> Command;
    // Whether the sender ends with a FINISH of its own; otherwise the bench
    // sends one after it.
    bool Finishes = true;
};

// The program that receives into its work directory over Line.Device.
struct ReceiverProgram {
    std::string Name;
    std::function<interop::PeerCommand(const interop::LineSettings &Line)> Command;
    // A server runs until a FINISH; otherwise the program leaves after the
    // sender's Break and the sender sends no FINISH.
    bool Serves = true;
};

struct RunSetup {
    std::uint32_t BaudRate = 0; // 0: unlimited
    int BlockCheck = 1;         // asked of every C-Kermit in the run
    std::string FileName;
    std::string Contents;
    // When set, the C-Kermit at the other end from the measured program logs
    // its packets here.
    std::filesystem::path PacketLog;
    // Damage on the line, both ways, from Seed.
    double BitErrorRate = 0;
    double DropRate = 0;
    std::uint64_t Seed = 1;
    // Added to every byte's delivery, both ways.
    std::uint32_t LatencyMs = 0;
    // C-Kermit's "set window" on every C-Kermit of the run that keeps the
    // bench's settings.
    int Window = 1;
    // Every C-Kermit of the run as it comes, with none of the bench's
    // settings (Window and BlockCheck are then C-Kermit's own).
    bool AsItComes = false;
    // The transfer is taken to have ended at the first pause once half the
    // file's size has gone by, rather than its encoded size with every
    // control character prefixed: for senders that leave some bare.
    bool HalfSizeEnds = false;
    // The speed every program is told, when not the line's own: a link
    // slower than the port (a modem or radio link behind it). 0: as the
    // line (a speed under 9600 is told, a faster one is not).
    std::uint32_t ToldSpeed = 0;
};

struct RunFigures {
    double Throughput = 0;     // file bytes per second while the transfer was on the line
    double LineSeconds = 0;    // how long that was
    // The sender's bytes on the line by then, per file byte: what its
    // prefixing and framing cost.
    double LinePerFileByte = 0;
    // The measured process: the sender in MeasureRun, the receiver in
    // MeasureReceive.
    double WallSeconds = 0;    // start to exit
    // The sending process's, start to exit: on a damaged line the whole
    // transfer, pauses included, which the line span cannot tell from its end.
    double SenderWallSeconds = 0;
    // NAKs the C-Kermit peer sent, when it logged its packets.
    int PeerNaks = 0;
    double CpuSecondsPerMB = 0; // user + system, per 2^20 file bytes
    double CpuSeconds = 0;      // user + system
    long MaxRssKb = 0;         // peak resident memory
};

// A run that failed before its transfer began: a program that never came to
// read its line. The same run on a fresh line may go through.
struct RunNotStarted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws std::runtime_error with the peers' logs when the run fails or the
// file does not arrive intact; RunNotStarted, or LineTaken (free_line.h)
// when the line was locked, before the transfer.
RunFigures MeasureRun(const SenderProgram &Sender, const RunSetup &Setup);
RunFigures MeasureReceive(const ReceiverProgram &Receiver, const RunSetup &Setup);
// Server must serve (Serves); the figures are its own.
RunFigures MeasureServe(const ReceiverProgram &Server, const RunSetup &Setup);

struct IdleFigures {
    double WallSeconds = 0; // of the window measured
    double CpuSeconds = 0;  // user + system in that window
    std::uint64_t LineBytes = 0; // what the sender put on the line, from its start
};

// The sender runs for Seconds with nobody answering; the window starts
// Settle seconds in, past its start-up, and ends then or when it gives up.
// Throws std::runtime_error when it is gone before the window opens.
IdleFigures MeasureIdle(const SenderProgram &Sender, const RunSetup &Setup, double Seconds, double Settle);

} // namespace nuxkerm::bench
