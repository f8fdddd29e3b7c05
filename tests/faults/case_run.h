// One case of the fault matrix, run for real: the virtual line at 38400 bps,
// our engine in this process on one end (on both, for ours -> ours), C-Kermit
// as a program on the other, the case's fault applied, and every wait bounded.
// What happened is returned for the test to judge and the table to show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fault_case.h"

namespace nuxkerm::faults {

struct CaseOutcome {
    // Our side's own report: SendFile's result when we send; for our
    // server, that it took the file's 'Z' (its word that the file is whole).
    bool OursSucceeded = false;
    // Ours -> ours: the server's word beside the sender's.
    bool ServerTookTheEnd = false;
    // C-Kermit's exit status said success; empty when no program ran.
    std::optional<bool> PeerSucceeded;
    // The program was still running when the test stopped waiting for it.
    bool PeerEndedByTest = false;
    // The transfer outlasted its deadline (or the line had gone), and the
    // test pressed Abort as the user would have.
    bool AbortedByTest = false;
    // From that Abort until our side had returned.
    double AbortToEndSeconds = 0;
    // From the first packet to the end of our side's part.
    double Seconds = 0;
    // Our server was still waiting after its peer had gone, and the test
    // closed it as its user would (a server has no timeout of its own).
    bool ServerClosedByTest = false;
    std::optional<uint64_t> ReceivedSize; // empty: no file arrived
    bool Identical = false;
    bool SentFileIntact = true;
    // Packets an end took that the other never wrote ("D6 Y12"): damage
    // that passed the block check, or garbage that did.
    std::string UndetectedDamage;
    // Anything written outside the receiving directory.
    std::vector<std::string> Stray;
    // Which of our transfers were stopped, the last packet types, and such.
    std::string Notes;

    // Both ends report success.
    bool Completed() const { return OursSucceeded && PeerSucceeded.value_or(true); }
    // Some end reports success.
    bool AnySuccess() const { return OursSucceeded || ServerTookTheEnd || PeerSucceeded.value_or(false); }
};

struct CaseSettings {
    uint64_t FileSize = 16 * 1024;
    // An empty directory for the case: the file to send, the receiving
    // directory, the peer's logs.
    std::filesystem::path Work;
};

// How long the transfer may run before the test presses Abort.
double TransferDeadlineSeconds(const FaultCase &Case, uint64_t FileSize);

CaseOutcome RunCase(const FaultCase &Case, const CaseSettings &Settings);

} // namespace nuxkerm::faults
