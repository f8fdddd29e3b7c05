// The cases of the fault matrix: who sends to whom, what the line or a user
// does to the transfer, and from which seed. The matrix is a table; the CI
// run takes the rows marked Short with small files, the long run all of them
// with bigger ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nuxkerm::faults {

// The two ends. "Ours" is the engine in this process; C-Kermit runs as a
// program on the other end of the line.
enum class Ends {
    OursToCKermit, // our SendFile to a C-Kermit receiver
    CKermitToOurs, // a C-Kermit SEND then FINISH to our server
    OursToOurs,    // our SendFile and Finish to our own server
};

enum class Fault {
    None,
    BitErrors,      // Rate: the chance that a bit flips, both directions
    DroppedBytes,   // Rate: the chance that a byte is lost, both directions
    Garbage,        // bursts of random bytes between packets, no MARK or CR in them
    FramedGarbage,  // the same with MARK and CR bytes, so that they look like frames
    Silence,        // mid-file the line carries nothing for longer than a timeout
    HangUp,         // mid-file the line goes away for good: the device hangs up
                    // and is removed, as an unplugged adapter is
    SenderAbort,    // the user of our sender presses Abort in Phase
    ServerAbort,    // the user of our server presses Abort mid-file
    CannotStore,    // the receiver cannot store the file and says so with an
                    // 'E': C-Kermit finds a directory under its name, our
                    // server reaches a file size limit half-way
};

struct FaultCase {
    std::string Name; // unique, usable as a test name
    Ends Pair = Ends::OursToCKermit;
    Fault What = Fault::None;
    double Rate = 0;
    // SenderAbort: the packet type ('S', 'F', 'D', 'Z', 'B') whose exchange
    // the Abort comes in; 'D' is a data packet past the middle of the file.
    char Phase = 0;
    bool Short = false; // part of the CI run
    uint64_t Seed = 1;
    uint32_t Bps = 38400;     // the line's speed, on both ends too
    uint64_t MaxFileSize = 0; // a slow line's file is no larger; 0: the run's size
};

// Whether the transfer may end only through the test's own Abort: the far
// end is gone for good (our server closed by its user), and a sender of
// ours has no retry limit, so only its user can stop it.
bool EndsOnlyByAbort(const FaultCase &Case);

// The result the sender's user is promised for an Abort in that phase:
// complete in the 'B' exchange, stopped before.
bool AbortStillCompletes(const FaultCase &Case);

const char *EndsText(Ends Pair);
std::string FaultText(const FaultCase &Case);

// The whole matrix, in table order.
const std::vector<FaultCase> &AllCases();

} // namespace nuxkerm::faults
