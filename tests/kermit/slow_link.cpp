/*
 * Frames from the engine and answers from the peer share one queue, due_, keyed by arrival time in
 * microseconds. Write puts a frame in, Idle moves the clock to the earliest entry, and DeliverDue
 * hands over what has arrived, which can queue answers in turn. Each direction has its own free
 * time, so frames queue behind others going the same way only.
 */
#include "slow_link.h"

#include <algorithm>

#include "kermit/kermit.h"

namespace nuxkerm::testing {

SlowLink::SlowLink(TKermit &Kermit, ReceiverPeer &Peer, uint32_t LinkBps, uint32_t LimitMs)
    : kermit_(Kermit), peer_(Peer), charUs_(10'000'000u / LinkBps), limitUs_(uint64_t{LimitMs} * 1000u)
{
    kermit_.SetFrameWriter([this](const uint8_t *Frame, uint16_t Len) { Write(Frame, Len); });
}

SlowLink::~SlowLink() { kermit_.SetFrameWriter(nullptr); }

void SlowLink::Write(const uint8_t *Frame, uint16_t Len)
{
    for (const PeerFrame &F : FrameParser().Feed(Frame, Len))
        Sent.push_back({TickCount(), F});
    // At 9600 bps charUs_ is 1041, so 100 bytes written at 0 arrive at 104100 and 100 more written
    // meanwhile at 208200.
    outFreeUs_ = std::max(nowUs_, outFreeUs_) + Len * charUs_;
    due_.emplace(outFreeUs_, Delivery{true, Bytes(Frame, Frame + Len)});
}

bool SlowLink::DeliverDue()
{
    bool Any = false;
    while (!due_.empty() && due_.begin()->first <= nowUs_) {
        const auto At = due_.begin()->first;
        Delivery D = std::move(due_.begin()->second);
        due_.erase(due_.begin());
        Any = true;
        if (!D.ToPeer) {
            kermit_.QueueChunk(D.Data.data(), static_cast<uint16_t>(D.Data.size()));
            continue;
        }
        for (const PeerFrame &F : parser_.Feed(D.Data))
            for (Bytes &Reply : peer_.Respond(F)) {
                // Counted from the frame's arrival, not from nowUs_, which a Sleep may have moved
                // well past it.
                inFreeUs_ = std::max(At, inFreeUs_) + Reply.size() * charUs_;
                due_.emplace(inFreeUs_, Delivery{false, std::move(Reply)});
            }
    }
    return Any;
}

void SlowLink::Idle(uint32_t MaxMs)
{
    if (DeliverDue())
        return;
    uint64_t Until = nowUs_ + uint64_t{MaxMs} * 1000u;
    if (!due_.empty())
        Until = std::min(Until, due_.begin()->first);
    // At least 1 us forward, so that repeated Idle(0) calls still reach the limit.
    nowUs_ = std::max(nowUs_ + 1u, Until);
    if (!stopped_ && nowUs_ >= limitUs_) {
        stopped_ = true;
        kermit_.Abort();
        return;
    }
    DeliverDue();
}

} // namespace nuxkerm::testing
