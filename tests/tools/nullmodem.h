// The virtual null-modem: two pseudo-terminals with a line simulator between
// them. Whatever is written to one end's device arrives at the other end's,
// after the simulator has held it to the line speed, delayed it, flipped bits
// and dropped bytes as its options say, all from one seed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace nuxkerm::testing {

struct LineOptions {
    uint32_t BaudRate = 0;       // bits per second, 10 bits a byte; 0 = unlimited
    uint32_t LatencyMs = 0;      // added to every byte's delivery
    double BitErrorRate = 0.0;   // chance that any one bit is flipped
    double DropRate = 0.0;       // chance that any one byte is lost
    uint64_t Seed = 1;
    bool SevenBits = false;      // the line carries 7 data bits: every byte loses its 8th
};

// What the simulator did, per direction: 0 is A to B, 1 is B to A.
struct LineStats {
    uint64_t Bytes[2] = {0, 0};       // bytes taken from the sending end
    uint64_t Delivered[2] = {0, 0};   // bytes handed to the receiving end
    uint64_t FlippedBits[2] = {0, 0};
    uint64_t Dropped[2] = {0, 0};
};

class NullModem {
public:
    explicit NullModem(const LineOptions &Options = {});
    ~NullModem(); // stops the simulator and closes both pseudo-terminals
    NullModem(const NullModem &) = delete;
    NullModem &operator=(const NullModem &) = delete;

    // The device paths of the two ends (pseudo-terminal slaves).
    const std::string &PathA() const;
    const std::string &PathB() const;

    // Changes the line's behaviour from now on (the seed is not re-applied).
    void SetOptions(const LineOptions &Options);
    // While held, nothing is delivered in either direction; bytes sent
    // meanwhile are lost, as on a cable that was pulled and plugged back.
    void SetSilent(bool Silent);
    // Injects bytes as if they had arrived on the line towards end B
    // (Direction 0) or end A (Direction 1), e.g. garbage between packets.
    void Inject(int Direction, const std::string &Bytes);
    // The line goes away for good: both ends see a hang-up.
    void HangUp();

    LineStats Stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace nuxkerm::testing
