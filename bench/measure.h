// One measured run over a fresh null-modem, in either direction:
//   MeasureRun: a sender on end A sends one file to a C-Kermit server on end
//     B, which is then told to FINISH;
//   MeasureReceive: a receiver (a server) on end B takes one file from
//     C-Kermit on end A, which then tells it to FINISH.
// The file goes from A to B either way.
#pragma once

#include "peer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace nuxkerm::bench {

// The program that sends: Command gives its command line for sending File
// (its directory is the program's work directory) over the line Device.
struct SenderProgram {
    std::string Name;
    std::function<interop::PeerCommand(const std::string &Device, const std::filesystem::path &File)> Command;
    // Whether the sender ends with a FINISH of its own; otherwise the bench
    // sends one after it.
    bool Finishes = true;
};

// The program that receives: a server that takes files into its work
// directory until a FINISH, on the line Device.
struct ReceiverProgram {
    std::string Name;
    std::function<interop::PeerCommand(const std::string &Device)> Command;
};

struct RunSetup {
    std::uint32_t BaudRate = 0; // 0: unlimited
    std::string FileName;
    std::string Contents;
};

struct RunFigures {
    double Throughput = 0;     // file bytes per second while the transfer was on the line
    double LineSeconds = 0;    // how long that was
    // The measured process: the sender in MeasureRun, the receiver in
    // MeasureReceive.
    double WallSeconds = 0;    // start to exit
    double CpuSecondsPerMB = 0; // user + system, per 2^20 file bytes
    long MaxRssKb = 0;         // peak resident memory
};

// Throws std::runtime_error with the peers' logs when the run fails or the
// file does not arrive intact.
RunFigures MeasureRun(const SenderProgram &Sender, const RunSetup &Setup);
RunFigures MeasureReceive(const ReceiverProgram &Receiver, const RunSetup &Setup);

} // namespace nuxkerm::bench
