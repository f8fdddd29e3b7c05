// The stand-in's clock: whether the give-up time has passed without the
// transfer moving on, and how to say so. The transfer's life is its
// progress (the engine's last advance), the call's start and a press of
// Abort here; a packet that moves nothing on only tells whether the peer
// still answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nuxkerm::library {

class TStandIn {
public:
    explicit TStandIn(uint32_t GiveUpSeconds) : GiveUpSeconds_(GiveUpSeconds) {}

    // The transfer is alive now (a call begins, Abort was pressed here).
    void Alive();
    // A packet came from the peer now.
    void Packet();
    // Milliseconds without life, given the engine's last advance (ticks
    // wrap: the nearer one is the later).
    uint32_t QuietMs(uint32_t LastAdvanceTick) const;
    // Whether the give-up time has passed without life.
    bool Due(uint32_t LastAdvanceTick) const;
    // Why it gives up, once Due: no answer, or answers without progress.
    std::string Why() const;
    uint32_t Seconds() const { return GiveUpSeconds_; }

private:
    uint32_t GiveUpSeconds_;
    uint32_t LastLifeTick_ = 0;
    std::optional<uint32_t> LastPacketTick_; // none: no packet yet
};

} // namespace nuxkerm::library
