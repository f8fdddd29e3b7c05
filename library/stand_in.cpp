#include "library/stand_in.h"

#include <algorithm>

#include "app/clock.h"

namespace nuxkerm::library {

void TStandIn::Alive() { LastLifeTick_ = app::GetTickCount(); }

void TStandIn::Packet() { LastPacketTick_ = app::GetTickCount(); }

uint32_t TStandIn::QuietMs(uint32_t LastAdvanceTick) const
{
    const uint32_t Now = app::GetTickCount();
    return std::min(Now - LastLifeTick_, Now - LastAdvanceTick);
}

bool TStandIn::Due(uint32_t LastAdvanceTick) const
{
    return GiveUpSeconds_ != 0 && QuietMs(LastAdvanceTick) >= GiveUpSeconds_ * 1000U;
}

// A peer that answers with NAKs, repeats or packets out of turn keeps the
// line busy but the transfer where it was. A peer that never answered did
// not, whatever the tick count (it wraps every 49.7 days).
std::string TStandIn::Why() const
{
    const bool Answers = LastPacketTick_ && app::GetTickCount() - *LastPacketTick_ < GiveUpSeconds_ * 1000U;
    return (Answers ? "no progress with the peer for " : "no answer from the peer for ") +
           std::to_string(GiveUpSeconds_) + " s";
}

} // namespace nuxkerm::library
