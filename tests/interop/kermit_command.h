// Command lines that run C-Kermit and G-Kermit as the peer on a line of the
// virtual null-modem, set to match this side: one packet at a time, the
// one-character block check unless LineSettings asks for another, packets of
// up to 990 bytes, every control character prefixed, no repeat counts and no
// attribute packets; or, with LineSettings::AsItComes, as they come.
#pragma once

#include "peer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace nuxkerm::interop {

// Whether Program is on the PATH.
bool Installed(const char *Program);

enum class PeerKind { CKermit, GKermit };

enum class PeerRole {
    Receive, // receive files until the sender's Break
    Server,  // serve until a FINISH command
    Send,    // send Files, in one transaction
    Get,     // ask a server for Files
    Finish,  // tell a server to stop (C-Kermit only)
    Commands, // C-Kermit's commands as given in Files, one after another
};

struct LineSettings {
    explicit LineSettings(std::string OnDevice = {}) : Device(std::move(OnDevice)) {}

    std::string Device;          // the peer's end of the line
    uint32_t Speed = 0;          // 0: not set; a pseudo-terminal has no real speed
    bool EvenParity = false;     // a 7-bit line: the peer asks for 8th-bit prefixing
    int PacketLength = 990;      // what the peer receives, and the most it sends
    // C-Kermit's "set block-check": 1, 2 or 3. G-Kermit has no such setting;
    // it offers type 3 and takes what the other side agrees to.
    int BlockCheck = 1;
    // C-Kermit's "set window": 1 is one packet at a time.
    int Window = 1;
    std::filesystem::path PacketLog; // C-Kermit logs its packets here when set
    // The program as a user runs it: none of the settings above but the
    // line's own (C-Kermit then sends text files in text mode, with
    // attributes; G-Kermit converts names to their common form).
    bool AsItComes = false;
    bool GKermitText = false; // G-Kermit's -T, text mode
};

struct KermitJob {
    KermitJob(PeerKind AKind, PeerRole ARole, std::vector<std::string> SomeFiles = {}, bool Finish = false)
        : Kind(AKind), Role(ARole), Files(std::move(SomeFiles)), ThenFinish(Finish)
    {
    }

    PeerKind Kind = PeerKind::CKermit;
    PeerRole Role = PeerRole::Receive;
    std::vector<std::string> Files; // Send: paths; Get: names to ask for; Commands: commands
    bool ThenFinish = false;        // C-Kermit Send or Get: then FINISH the server
};

// The command for the job. Throws std::invalid_argument for a job the
// program cannot do (G-Kermit serves nothing and sends no FINISH; G-Kermit
// gets one name at a time) and for file names that the command line cannot
// carry (C-Kermit's -C splits its commands at commas).
PeerCommand KermitCommand(const KermitJob &Job, const LineSettings &Line);

} // namespace nuxkerm::interop
