// The file the transfer watch follows while it goes: which way it goes, its
// names, how far it has come; the line the plain face gives its start, its
// figures for the status line, and the outcome of a file the engine left
// without one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kermit/outcome.h"
#include "library/face_text.h"

namespace nuxkerm::library {

struct TWatchedFile {
    enum class TWay : uint8_t { Send, Receive, Serve };
    TWay Way = TWay::Send;
    std::string LineName;  // as in the file header
    std::string LocalName; // the path sent from, or the name stored under
    int64_t Bytes = 0;
    std::optional<int64_t> Size;
    uint32_t StartTick = 0;
    bool SawPacket = false; // the peer answered since the file started
};

// A file KERMSENDFILE sends from Path, starting now.
TWatchedFile SendingFile(const std::string &Path);
// A file the server starts now: one it serves from Name, or one it
// receives under Name that the peer called LineName.
TWatchedFile ServerFile(bool Serving, const std::string &LineName, const std::string &Name);

// The plain face's line at the file's start: "Sending a.txt (100 bytes)",
// "Serving a.txt (100 bytes)", "Receiving A.TXT as a.txt".
std::string StartLine(const TWatchedFile &F);
// Where the file stands now, its name escaped for the terminal; QuietMs
// and Retries say how long and how often the transfer has waited.
TFileFigures FiguresOf(const TWatchedFile &F, uint32_t QuietMs, uint16_t Retries);
// The end of a file the engine told nothing of: failed, or stopped.
TFileOutcome UntoldOutcome(const TWatchedFile &F, bool Failure, const std::string &Why);

} // namespace nuxkerm::library
