/*
 * Keeps a sender's unacknowledged packets in a ring of slots, and a receiver's early packets in a
 * pool looked up by sequence number. For sending, Next lends the slot after the newest packet,
 * Push puts it out, Ack and Nak mark it, and Slide frees slots from the oldest end. Running totals
 * of sendings and bytes, compared with their values at the latest answered sending, show what was
 * lost and what may still be on its way.
 */
#include "kermit/window.h"

#include <algorithm>
#include <cstring>

namespace nuxkerm {

TSendWindow::TSendWindow(uint8_t Slots, std::size_t FieldSize)
    : slots_(std::clamp<uint8_t>(Slots, 1, kMaxWindow))
{
    for (TSlot &S : slots_)
        S.Buffer.resize(FieldSize);
}

// With the window full this is the oldest packet's slot, so Full has to be checked first.
TSendWindow::TSlot &TSendWindow::Next() { return At(count_); }

void TSendWindow::Push(uint8_t Seq, const uint8_t *Data, uint16_t Len, int32_t ByteCount, uint16_t BuiltAt)
{
    TSlot &S = Next();
    // Data must point into this slot's own Buffer, since only its offset is kept.
    S.Offset = static_cast<uint16_t>(Data - S.Buffer.data());
    S.Len = Len;
    S.Seq = static_cast<uint8_t>(Seq % 64);
    S.Acked = false;
    S.Naked = false;
    S.Overdue = false;
    S.ByteCount = ByteCount;
    S.BuiltAt = BuiltAt;
    S.Judged = false;
    S.Sendings = 0;
    SentAgain(S);
    ++count_;
}

void TSendWindow::SentAgain(TSlot &S)
{
    S.SentAs = ++sendings_;
    written_ += S.Len + kFrameAround;
    S.WrittenThrough = written_;
    if (S.Sendings < UINT8_MAX)
        ++S.Sendings;
}

TSendWindow::TSlot *TSendWindow::Pending(uint8_t Seq)
{
    if (Empty())
        return nullptr;
    // Numbers wrap: with 62 the oldest and three packets out, 0 lies 2 ahead and is found, 1 lies
    // 3 ahead and is not.
    const uint8_t Ahead = SeqDistance(Oldest().Seq, static_cast<uint8_t>(Seq % 64));
    if (Ahead >= count_)
        return nullptr;
    TSlot &S = At(Ahead);
    return S.Acked ? nullptr : &S;
}

void TSendWindow::Ack(uint8_t Seq)
{
    if (TSlot *S = Pending(Seq)) {
        S->Acked = true;
        Answered(*S);
    }
}

// A NAK of a packet sent only once shows that sending reached the peer,
// as an ACK would; one sent again may be named for an earlier copy.
void TSendWindow::Nak(uint8_t Seq)
{
    if (TSlot *S = Pending(Seq)) {
        S->Naked = true;
        if (S->Sendings == 1)
            Answered(*S);
    } else {
        // A packet still in the window but already acknowledged counts as stray too.
        strayNak_ = true;
    }
}

TSendWindow::TSlot &TSendWindow::EarliestResent()
{
    TSlot *Best = nullptr;
    for (std::size_t I = 0; I < count_; ++I) {
        TSlot &S = At(I);
        if (!S.Acked && S.Sendings > 1 && (!Best || S.SentAs < Best->SentAs))
            Best = &S;
    }
    return Best ? *Best : At(0);
}

void TSendWindow::Answered(const TSlot &S)
{
    // Answers may come out of sending order, so the marks only move forward.
    newestAnswered_ = std::max(newestAnswered_, S.SentAs);
    answeredWritten_ = std::max(answeredWritten_, S.WrittenThrough);
}

std::size_t TSendWindow::Slide(int32_t &Done)
{
    std::size_t N = 0;
    // Acknowledged packets behind an unacknowledged one keep their slots until it goes.
    while (count_ > 0 && At(0).Acked) {
        Done = At(0).ByteCount;
        first_ = (first_ + 1) % slots_.size();
        --count_;
        ++N;
    }
    return N;
}

void TReceiveWindow::Reset(uint8_t Slots, std::size_t FieldSize)
{
    size_ = std::clamp<uint8_t>(Slots, 1, kMaxWindow);
    // One fewer than the window, as the packet waited for needs no holding.
    held_.assign(size_ > 1 ? size_ - 1u : 0u, THeld{});
    free_.clear();
    for (std::size_t I = 0; I < held_.size(); ++I) {
        held_[I].Data.resize(FieldSize);
        free_.push_back(static_cast<int>(I));
    }
    slotOf_.fill(-1);
    naked_.fill(false);
}

void TReceiveWindow::Hold(uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len)
{
    Seq %= 64;
    if (slotOf_[Seq] >= 0 || free_.empty())
        return;
    const int I = free_.back();
    free_.pop_back();
    THeld &H = held_[static_cast<std::size_t>(I)];
    H.Len = static_cast<uint16_t>(std::min<std::size_t>(Len, H.Data.size()));
    std::memcpy(H.Data.data(), Data, H.Len);
    H.Type = Type;
    slotOf_[Seq] = I;
    naked_[Seq] = false;
}

bool TReceiveWindow::Take(uint8_t Seq, char &Type, uint8_t *Data, uint16_t &Len)
{
    Seq %= 64;
    const int I = slotOf_[Seq];
    if (I < 0)
        return false;
    const THeld &H = held_[static_cast<std::size_t>(I)];
    std::memcpy(Data, H.Data.data(), H.Len);
    Len = H.Len;
    Type = H.Type;
    slotOf_[Seq] = -1;
    free_.push_back(I);
    return true;
}

bool TReceiveWindow::MarkNaked(uint8_t Seq)
{
    const bool Was = naked_[Seq % 64];
    naked_[Seq % 64] = true;
    return Was;
}

} // namespace nuxkerm
