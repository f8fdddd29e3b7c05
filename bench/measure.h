// One measured run: a sender on end A of a fresh null-modem sends one file
// to a C-Kermit server on end B, which is then told to FINISH.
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

struct RunSetup {
    std::uint32_t BaudRate = 0; // 0: unlimited
    std::string FileName;
    std::string Contents;
};

struct RunFigures {
    double Throughput = 0;     // file bytes per second while the transfer was on the line
    double LineSeconds = 0;    // how long that was
    double WallSeconds = 0;    // the sender process, start to exit
    double CpuSecondsPerMB = 0; // user + system of the sender, per 2^20 file bytes
    long MaxRssKb = 0;         // the sender's peak resident memory
};

// Throws std::runtime_error with the peers' logs when the run fails or the
// file does not arrive intact.
RunFigures MeasureRun(const SenderProgram &Sender, const RunSetup &Setup);

} // namespace nuxkerm::bench
