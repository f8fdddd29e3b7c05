// Sending a file's data packets with a sliding window: up to Window packets
// out ahead of the oldest one not yet acknowledged, each kept in a slot of
// its own until it is.
#include "app/clock.h"
#include "app/pump.h"
#include "kermit/kermit.h"
#include "serial/serivo.h"
#include "kermit/scope_exit.h"

namespace nuxkerm {

using State_ = TKermitState;

// A packet sent again keeps its contents and its number (the peer may hold
// it already, its answer lost).
void TKermit::ResendFrom(TSendWindow::TSlot &Slot)
{
    if (FSendWindow)
        FSendWindow->SentAgain(Slot);
    SendPacket(Slot.Seq, 'D', Slot.Data(), Slot.Len);
}

// How long what this side has written may still keep the line busy: the
// line time of what has been written (at the port's speed), but no more
// than that of what has gone unanswered since the latest sending the peer
// acknowledged. 0 without a port.
uint32_t TKermit::QueuedMs(const TSendWindow &W) const
{
    if (!Comm)
        return 0;
    const uint64_t Unanswered = W.Unanswered() * Comm->CharacterMicros() / 1000;
    return static_cast<uint32_t>(std::min<uint64_t>(UntilLineFree(), Unanswered));
}

// Waits up to Ms for an answer, the Abort or the end of the line; a wait
// that runs out is no timeout (State stays ksWaiting).
void TKermit::WaitForAnswer(uint32_t Ms)
{
    State = TKermitState::ksWaiting;
    const uint32_t Start = app::GetTickCount();
    for (;;) {
        if (Aborted || LineGone) {
            State = TKermitState::ksStopped;
            return;
        }
        const uint32_t Waited = app::GetTickCount() - Start;
        if (State != TKermitState::ksWaiting || Waited >= Ms)
            return;
        app::ProcessMessages(Ms - Waited);
    }
}

// The sizer hears of the packets in the order they were sent: one
// acknowledged at its first sending was carried, one sent again was
// damaged (or its answer was). The answers come in bunches, the NAKs
// after the ACKs that showed the gap; taken in that order a few losses
// spread over a window would look like a run of them. Judging stops at
// the first packet of which nothing is known yet.
void TKermit::JudgeAnswers(TSendWindow &W)
{
    for (std::size_t I = 0; I < W.Count(); ++I) {
        TSendWindow::TSlot &Slot = W[I];
        if (Slot.Judged)
            continue;
        const bool Damaged = Slot.Sendings > 1;
        if (!Damaged && !Slot.Acked)
            return;
        Slot.Judged = true;
        FSizer.AnsweredInWindow(!Damaged, Slot.BuiltAt);
    }
}

// The peer acknowledges each packet and NAKs the ones it missed; a NAK is
// answered at once with the packet it names, and a wait that runs out (or
// brings only a damaged reply) repeats the oldest packet still out. A NAK
// or an ACK for a number outside the window is an answer to a copy sent
// before and changes nothing. Progress (and Acked) moves on with the
// window.
TKermit::TSent TKermit::SendDataWindowed(uint64_t &Acked)
{
    // The file's bytes acknowledged so far, as the wrapping count has them.
    auto AckedThrough = static_cast<uint32_t>(ByteCount);
    TSendWindow W(Window, kSendBufSize);
    FSendWindow = &W;
    const ScopeExit Clear{[this] { FSendWindow = nullptr; }};
    bool AtEnd = false;
    for (;;) {
        // A packet is built only once the line has little left to carry
        // (kLeadMs): so the length it gets follows what the answers have
        // shown of the line, and its copies queued ahead stay few. A
        // window of long packets written at once takes a slow line many
        // seconds to carry, all at the length the line started with.
        while (!AtEnd && !W.Full() && QueuedMs(W) <= kLeadMs) {
            TSendWindow::TSlot &Slot = W.Next();
            uint8_t *Data = nullptr;
            uint16_t Len = 0;
            MaxData = FSizer.Limit();
            if (!NextDataField(Slot.Buffer.data(), Data, Len))
                return TSent::Stopped;
            if (Len == 0) {
                AtEnd = true;
                break;
            }
            W.Push(SendSeq, Data, Len, ByteCount, MaxData);
            SendPacket(SendSeq, 'D', Data, Len);
            SendSeq = NextSeq(SendSeq);
        }
        if (W.Empty())
            return TSent::Sent;

        if (!AtEnd && !W.Full())
            WaitForAnswer(QueuedMs(W) - kLeadMs);
        else
            WaitReply();
        if (PeerTookOver || State == State_::ksError)
            State = State_::ksStopped;
        if (State == State_::ksStopped) {
            if (Aborted && !LineGone)
                SendText('E', "Aborted");
            return TSent::Stopped;
        }
        JudgeAnswers(W);
        const bool StrayNak = W.TakeStrayNak();
        bool Answered = false;
        for (std::size_t I = 0; I < W.Count(); ++I) {
            TSendWindow::TSlot &Slot = W[I];
            if (Slot.Naked && !Slot.Acked) {
                Slot.Naked = false;
                Slot.Overdue = false;
                ResendFrom(Slot);
                Answered = true;
            }
        }
        // A packet whose second sending was lost as well: a peer that asked
        // for it once may not ask again (C-Kermit waits for its own timeout),
        // so it goes again at once rather than after a timeout of ours.
        for (std::size_t I = 0; I < W.Count(); ++I)
            if (W.LostAgain(W[I])) {
                W[I].Overdue = false;
                ResendFrom(W[I]);
            }
        // The reply timer ran out: the oldest packet goes again, and every
        // other one out then is overdue; each goes again once it is the
        // oldest (its acknowledgement, or it, was lost too), one
        // turnaround after the one before rather than one timeout. A
        // damaged reply brings the oldest again only.
        //
        // A NAK that names no packet out is the peer's word that a frame
        // came to it damaged (C-Kermit names the lowest number it has
        // neither had nor asked for): a first sending damaged is named by
        // its own number, so this was a packet sent again. The line keeps
        // the order, so it is the one sent again longest ago; taken for the
        // oldest always, the oldest went again for each such NAK, and on a
        // badly damaged line one long packet went a dozen times while the
        // others waited.
        if (State == State_::ksTimeout)
            for (std::size_t I = 0; I < W.Count(); ++I)
                W[I].Overdue = !W[I].Acked;
        TSendWindow::TSlot *Again = nullptr;
        if (State == State_::ksTimeout || (State == State_::ksNak && !Answered))
            Again = State == State_::ksNak && StrayNak ? &W.EarliestResent() : &W.Oldest();
        if (Again && !Again->Acked) {
            Again->Overdue = false;
            ResendFrom(*Again);
        }
        JudgeAnswers(W);
        int32_t Done = 0;
        if (W.Slide(Done) > 0) {
            NoteAdvance();
            Acked += static_cast<uint32_t>(Done) - AckedThrough;
            AckedThrough = static_cast<uint32_t>(Done);
            if (OnProgress)
                OnProgress(this, Done);
            if (!W.Empty() && W.Oldest().Overdue) {
                W.Oldest().Overdue = false;
                ResendFrom(W.Oldest());
            }
        }
    }
}

} // namespace nuxkerm
