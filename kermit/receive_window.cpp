// Receiving with a sliding window: packets that come ahead of the one
// expected are kept until their turn and then dispatched in order, so that
// the file is written as it was sent; the ones missed are asked for again.
#include "kermit/kermit.h"

namespace nuxkerm {

// A packet within the window ahead of the one expected is kept, and each
// number it passed over that has not come yet is NAKed once; the lowest of
// them, the one expected, first. One within the window behind has been
// dispatched already, and its ACK was lost: it is acknowledged again. One
// beyond both is passed over. Packets are acknowledged as they are
// dispatched, so that an ACK always means the packet is in the file.
void TKermit::WindowedArrival(uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len)
{
    if (InDialog)
        return;
    const uint8_t Ahead = SeqDistance(ExpectSeq, Seq);
    if (Ahead < Window) {
        FHeld.Hold(Seq, Type, Data, Len);
        for (uint8_t Missing = ExpectSeq; Missing != Seq % 64; Missing = NextSeq(Missing))
            if (!FHeld.Holds(Missing) && !FHeld.MarkNaked(Missing))
                SendPacket(Missing, 'N', nullptr, 0, FReadCheck);
        return;
    }
    if (SeqDistance(Seq, ExpectSeq) <= Window)
        SendPacket(Seq, 'Y', nullptr, 0, FReadCheck);
}

void TKermit::DispatchHeld(uint8_t *Packet)
{
    char Type = 0;
    uint16_t Len = 0;
    while (!Aborted && FHeld.Take(ExpectSeq, Type, Packet, Len)) {
        const uint8_t Seq = ExpectSeq;
        FHeld.ClearNaked(Seq);
        RecvSeq = Seq;
        Dispatch(Seq, Type, Packet, Len);
        if (ExpectSeq == Seq)
            break;
    }
}

} // namespace nuxkerm
