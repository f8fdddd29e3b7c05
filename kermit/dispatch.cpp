// Dispatch of received packets, the reply wait, and the two ways to stop or
// repeat an exchange (Abort, SendNak), with the reply handlers.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/clock.h"
#include "app/pump.h"
#include "kermit/chars.h"
#include "kermit/kermit.h"

namespace nuxkerm {

namespace {

// Types taken whatever their sequence number: they start or answer an
// exchange rather than continue one. An 'R' starts a transaction too, with
// whatever number the peer's new transaction begins (a GET after a SEND);
// its handler ignores the repeats, and so do the commands 'C' and 'K',
// which a client numbers 0 whatever came before. An 'E' ends the peer's part whatever it
// is numbered (C-Kermit numbers its refusal of a file-header 0), so that a
// sender learns that nobody will answer its packet again.
bool AcceptedAnySeq(char Type)
{
    return Type == 'S' || Type == 'G' || Type == 'Y' || Type == 'N' || Type == 'I' || Type == 'R' ||
           Type == 'E' || Type == 'C' || Type == 'K';
}

// The types some handler here takes; every other one is unsupported.
bool HasHandler(char Type)
{
    return Type != 0 && std::string_view("ABCDEFGIKNRSTYZ").find(Type) != std::string_view::npos;
}

constexpr uint32_t kNakPauseMs = 1000;
// How long an abort's 'E' waits for the answer to our packet once that has
// left the line.
constexpr uint32_t kAnswerBeforeErrorMs = 1000;

} // namespace

// A server that is told to abort sends 'B' numbered with the packet it
// expects next, which is the one a sender of ours is waiting to have
// answered; taken as the peer's Break, it stops the send instead of being
// dropped as out of sequence while the sender resends to a server that has
// quit.
bool TKermit::IsPeersBreak(uint8_t Seq, char Type) const
{
    return Type == 'B' && State == TKermitState::ksWaiting && Seq % 64 == SendSeq;
}

// A packet of a type nothing here handles, come to a server that is neither
// sending nor in the middle of a file, is a request it does not carry out
// (C-Kermit's REGET is a 'J', numbered 0 as every request is): it is
// refused with an 'E' at once, whatever its number, rather than NAKed,
// which the client would answer by sending it again until it gives up.
// One that comes in the middle of a transfer is taken as damage, as before.
bool TKermit::IsRequestRefused(uint8_t Seq, char Type) const
{
    return ServerMode && !Sending && !RecvStream && !Aborted && !HasHandler(Type) &&
           (Seq % 64 == 0 || Seq % 64 == ExpectSeq);
}

void TKermit::ProcessPackets()
{
    // Each activation has its own buffer: a handler may pump messages, and
    // the nested activation that brings must not overwrite this packet.
    std::array<uint8_t, kPacketBufSize> Packet;
    uint8_t Seq = 0;
    char Type = 0;
    uint16_t Len = 0;
    while (ReadPacket(Seq, Type, Packet.data(), Len)) {
        if (Aborted) {
            ++FPacketsAfterAbort;
            return;
        }
        if (OnPacket)
            OnPacket(this, Seq, Type, Packet.data(), Len);
        if (AcceptedAnySeq(Type) || Seq % 64 == ExpectSeq || IsPeersBreak(Seq, Type) ||
            IsRequestRefused(Seq, Type)) {
            RecvSeq = Seq;
            const uint8_t Expected = ExpectSeq;
            FHeld.ClearNaked(Seq);
            Dispatch(Seq, Type, Packet.data(), Len);
            if (Window > 1 && !Sending)
                DispatchHeld(Packet.data());
            if (ExpectSeq != Expected)
                NoteAdvance();
        } else if (Window > 1 && !Sending) {
            WindowedArrival(Seq, Type, Packet.data(), Len);
        } else if (ExpectSeq == NextSeq(Seq) && !InDialog) {
            // The peer repeats the packet before the expected one: our
            // acknowledgement of it was lost.
            SendPacket(Seq, 'Y', nullptr, 0, FReadCheck);
        }
    }
}

void TKermit::Dispatch(uint8_t Seq, char Type, uint8_t *Data, uint16_t Len)
{
    switch (Type) {
    case 'A': HandleAttributes(Seq, Data, Len); return;
    case 'C': HandleHostCommand(Seq, Data, Len); return;
    case 'E': HandleError(Seq, Data, Len); return;
    case 'N': HandleNak(Seq, Data, Len); return;
    case 'Y': HandleAck(Seq, Data, Len); return;
    case 'K': HandleKermitCommand(Seq, Data, Len); return;
    case 'T': return;
    default: break;
    }
    if (DispatchReceiving(Seq, Type, Data, Len))
        return;
    if (IsRequestRefused(Seq, Type))
        RefuseType(Seq, Type);
    else
        SendNak(FReadCheck);
}

// Waits in the message pump, which sleeps through the clock until the next
// event or the timeout when nothing is pending, so the wait does not spin
// and wakes for nothing. Once Aborted is set the wait ends
// with ksStopped whatever ServerMode says: in ServerMode Abort leaves State
// alone and nothing is dispatched any more, so no reply could end it.
//
// The timeout is the wait for the answer itself, and counts from when the
// packet has left the line: at 1200 bps a long packet takes 8 s to go out,
// longer than the whole timeout. The reply timer lengthens it after a
// timeout and learns how fast the link really is.
bool TKermit::WaitReply()
{
    // A wait for the packet whose last wait went unanswered, with a frame
    // written since, is for a resend of it; stale answers waited through
    // are not.
    if (FUnanswered != SendSeq)
        FResent = false;
    else if (FFramesOut != FFramesAtWait)
        FResent = true;
    FFramesAtWait = FFramesOut;
    State = TKermitState::ksWaiting;
    const uint32_t Start = app::GetTickCount();
    const uint32_t Allowed = UntilLineFree() + FReplyTimer.WaitMs(LocalParams.Timeout);
    for (;;) {
        if (Aborted || LineGone) {
            State = TKermitState::ksStopped;
            break;
        }
        if (State != TKermitState::ksWaiting)
            break;
        const uint32_t Waited = app::GetTickCount() - Start;
        if (Waited >= Allowed) {
            State = TKermitState::ksTimeout;
            break;
        }
        // Asleep until a byte, a click or the deadline.
        app::ProcessMessages(Allowed - Waited);
        if (State == TKermitState::ksNak) {
            // No messages meanwhile: bytes wait in the driver's queue. With
            // a window in force the NAK is answered at once.
            if (Window <= 1)
                app::Pause(kNakPauseMs);
            break;
        }
    }
    NoteWaitEnded();
    return State == TKermitState::ksAck;
}

// A peer that stops and waits reads its next packet only once it has
// answered the one on the line, and may clear away what came meanwhile (a
// loaded C-Kermit does): an 'E' written on the heels of our packet is then
// lost, and the peer waits out its retries. So the 'E' waits for that answer
// (any packet), for at most the line time of ours and a second after.
void TKermit::AwaitAnswerBeforeError()
{
    const uint32_t Seen = FPacketsAfterAbort;
    const uint32_t Start = app::GetTickCount();
    const uint32_t Allowed = UntilLineFree() + kAnswerBeforeErrorMs;
    while (!LineGone && FPacketsAfterAbort == Seen) {
        const uint32_t Waited = app::GetTickCount() - Start;
        if (Waited >= Allowed)
            return;
        app::ProcessMessages(Allowed - Waited);
    }
}

void TKermit::NoteWaitEnded()
{
    if (State == TKermitState::ksTimeout)
        FReplyTimer.TimedOut();
    if (State == TKermitState::ksTimeout || (State == TKermitState::ksNak && ReplySeq != NextSeq(SendSeq)))
        UnansweredWaits = static_cast<uint16_t>(std::min<int>(UnansweredWaits + 1, UINT16_MAX));
    if (State != TKermitState::ksAck || ReplySeq != SendSeq) {
        FUnanswered = SendSeq;
        return;
    }
    if (!FResent)
        FReplyTimer.AnsweredFirstTime(app::GetTickCount() - FLineSentAt, FLineOutBytes + FLineInBytes);
    FUnanswered.reset();
}

void TKermit::Abort() { AbortUnder(CheckType); }

void TKermit::AbortUnder(uint8_t Check)
{
    Aborted = true;
    EndIncomplete("the transfer was stopped", TFileResult::Stopped);
    if (ServerMode)
        SendPacket(ExpectSeq, 'B', nullptr, 0, Check);
    else
        State = TKermitState::ksStopped;
    if (OnClose)
        OnClose(this);
}

void TKermit::SendNak() { SendNak(CheckType); }

// A server that has stopped (Abort, the peer's Finish) says nothing more: a
// NAK of the noise that follows would have the peer's next command, a
// repeated Finish among them, resent to nobody.
//
// With a window in force, what is queued behind a damaged packet is more of
// the same window and is read on; and a damaged reply to a window of ours
// (a server's too) is the sender's to answer, with no NAK of its own.
//
// Elsewhere a damaged reply answers the packet waited for, and is numbered
// as if it were its NAK: kept under the number of the reply before it, it
// would pass under a window for a late answer to the data and be waited
// through until the reply timer ran out.
void TKermit::SendNak(uint8_t Check)
{
    if (Window <= 1)
        ClearQueue();
    if (FSendWindow) {
        State = TKermitState::ksNak;
        return;
    }
    if (ServerMode) {
        if (!Aborted)
            SendPacket(ExpectSeq, 'N', nullptr, 0, Check);
    } else {
        State = TKermitState::ksNak;
        ReplySeq = SendSeq;
    }
}

void TKermit::NoteAdvance()
{
    LastAdvanceTick = app::GetTickCount();
    UnansweredWaits = 0;
}

void TKermit::HandleAck(uint8_t Seq, uint8_t *Data, uint16_t Len)
{
    // With a window, the first ACK of any packet still out moves the
    // transfer on; one packet at a time, the ACK of the one waited for.
    if (Sending && (FSendWindow ? FSendWindow->Pending(Seq) != nullptr : Seq == SendSeq))
        NoteAdvance();
    State = TKermitState::ksAck;
    ReplySeq = Seq;
    if (FSendWindow)
        FSendWindow->Ack(Seq);
    AckLen = std::min<uint16_t>(Len, static_cast<uint16_t>(kAckDataSize));
    if (AckLen > 0)
        std::memcpy(AckData.data(), Data, AckLen);
}

// A NAK of the packet after the one waited for answers it, as an ACK would.
void TKermit::HandleNak(uint8_t Seq, uint8_t *, uint16_t)
{
    if (Sending && Seq == NextSeq(SendSeq))
        NoteAdvance();
    State = TKermitState::ksNak;
    ReplySeq = Seq;
    if (FSendWindow)
        FSendWindow->Nak(Seq);
}

// The peer gives the transaction up: a file it was sending stays incomplete.
void TKermit::HandleError(uint8_t, uint8_t *Data, uint16_t Len)
{
    PeerError = DecodeName(Data, Len);
    EndIncomplete("the sender stopped", TFileResult::Failed, "the peer stopped: " + PeerError);
    State = TKermitState::ksError;
    // A plain receiver has nothing left to wait for: the sender has given
    // its transaction up.
    if (ServerMode && PlainReceive && !Aborted) {
        Aborted = true;
        if (OnClose)
            OnClose(this);
    }
}


} // namespace nuxkerm
