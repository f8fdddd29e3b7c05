// What the line does to a transfer during one case of the matrix, driven from
// the event loop that the engine pumps: garbage bursts on a timer, and the
// mid-file faults (silence, hang-up) once the file is half through.
#pragma once

#include <QTimer>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "fault_case.h"

namespace nuxkerm::testing {
class NullModem;
struct LineOptions;
} // namespace nuxkerm::testing

namespace nuxkerm::faults {

// The line as a case starts it: 38400 bps, the case's noise and seed.
nuxkerm::testing::LineOptions LineFor(const FaultCase &Case);

// One burst of garbage: WithFrames puts MARK and CR bytes in it (one of each
// at least, and a MARK with a plausible LEN behind it), otherwise it holds
// neither, in 7 or 8 bits.
std::string GarbageBurst(std::mt19937_64 &Rng, bool WithFrames);

class LineFaults {
public:
    // How long a silent line stays silent: past the engine's 5 s timeout.
    static constexpr int SilenceMs = 7000;
    // Bursts come at random intervals in this range, each direction
    // getting one: rarely enough that most packets get through.
    static constexpr int MinBurstIntervalMs = 1000;
    static constexpr int MaxBurstIntervalMs = 4000;

    LineFaults(nuxkerm::testing::NullModem &Line, const FaultCase &Case, uint64_t FileSize);
    LineFaults(const LineFaults &) = delete;
    LineFaults &operator=(const LineFaults &) = delete;

    // Starts the bursts of a garbage case.
    void Start();
    // Ends the bursts and a silence still held.
    void Stop();
    // The bytes of the file that have gone through so far: the mid-file
    // faults fire once half of it has.
    void Progress(int64_t Bytes);

    bool Fired() const { return FFired; }
    bool HungUp() const { return FHungUp; }
    // Called once the line has gone away.
    std::function<void()> OnHangUp;

private:
    void Burst();

    nuxkerm::testing::NullModem &FLine;
    FaultCase FCase;
    uint64_t FFileSize;
    std::mt19937_64 FRng;
    QTimer FBursts;
    QTimer FBack; // ends the silence
    bool FFired = false;
    bool FHungUp = false;
};

} // namespace nuxkerm::faults
