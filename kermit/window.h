// The bookkeeping of a sliding window: the packets a sender has out and not
// yet acknowledged, and the packets a receiver holds that came ahead of the
// one it waits for. Both are bounded: a window of N slots holds at most N
// packets of the longest data field, whatever the peer sends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace nuxkerm {

// The most slots a window may have: sequence numbers run modulo 64, and a
// window and the one before it must never share a number.
inline constexpr uint8_t kMaxWindow = 31;
// What this side offers.
inline constexpr uint8_t kOfferedWindow = 30;

// How far Seq lies ahead of From, modulo 64.
constexpr uint8_t SeqDistance(uint8_t From, uint8_t Seq) { return static_cast<uint8_t>((Seq + 64 - From) % 64); }

// A sender's window: packets in the order they went out, the oldest first.
// Each slot has its own field buffer of FieldSize bytes.
class TSendWindow {
public:
    struct TSlot {
        std::vector<uint8_t> Buffer;
        uint16_t Offset = 0; // where the field starts in Buffer
        uint16_t Len = 0;
        uint8_t Seq = 0;
        bool Acked = false;
        bool Naked = false;     // the peer asked for it again
        bool Overdue = false;   // out when the reply timer last ran out
        int32_t ByteCount = 0;  // the file's bytes read once it is sent
        uint16_t BuiltAt = 0;   // the length limit its field was built under
        bool Judged = false;    // its first answer (or its resend) was counted
        uint8_t Sendings = 0;   // how often it went out (at most 255)
        uint32_t SentAs = 0;    // the window's count of sendings at its last
        uint64_t WrittenThrough = 0; // the window's bytes written, through its last
        const uint8_t *Data() const { return Buffer.data() + Offset; }
    };

    TSendWindow(uint8_t Slots, std::size_t FieldSize);

    uint8_t Size() const { return static_cast<uint8_t>(slots_.size()); }
    std::size_t Count() const { return count_; }
    bool Full() const { return count_ == slots_.size(); }
    bool Empty() const { return count_ == 0; }

    // The slot the next packet is built in; Push then puts it out.
    TSlot &Next();
    void Push(uint8_t Seq, const uint8_t *Data, uint16_t Len, int32_t ByteCount, uint16_t BuiltAt = 0);
    TSlot &Oldest() { return At(0); }
    // Counts a sending again of a packet out.
    void SentAgain(TSlot &S);
    // Whether S went out more than once and the peer has answered one sent
    // after its last sending: the line keeps its order, so that sending was
    // lost or damaged too.
    bool LostAgain(const TSlot &S) const { return !S.Acked && S.Sendings > 1 && S.SentAs < newestAnswered_; }
    // The bytes written after the latest sending answered: what may still
    // be on its way, to the peer or in the line's queues.
    uint64_t Unanswered() const { return written_ - answeredWritten_; }
    // What a frame adds to its field, about: the framing and the check.
    static constexpr uint16_t kFrameAround = 12;
    // The I-th packet out, from the oldest.
    TSlot &operator[](std::size_t I) { return At(I); }

    // The packet numbered Seq when it is out and unacknowledged, else null.
    TSlot *Pending(uint8_t Seq);
    // Whether a NAK named a packet that is not out since the last call.
    bool TakeStrayNak() { return std::exchange(strayNak_, false); }
    // Of the packets out and sent more than once, the one whose latest
    // sending went first; else the oldest. The window is not empty.
    TSlot &EarliestResent();
    void Ack(uint8_t Seq);
    void Nak(uint8_t Seq);
    // Drops the acknowledged packets at the window's start; how many. Done
    // becomes the ByteCount of the last one dropped.
    std::size_t Slide(int32_t &Done);

private:
    TSlot &At(std::size_t I) { return slots_[(first_ + I) % slots_.size()]; }
    std::vector<TSlot> slots_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    uint32_t sendings_ = 0;    // every sending of a packet, in order
    uint32_t newestAnswered_ = 0;  // the latest sending the peer answered
    uint64_t written_ = 0;         // bytes of every sending, about
    uint64_t answeredWritten_ = 0; // of them, through the latest answered
    bool strayNak_ = false;

    void Answered(const TSlot &S);
};

// A receiver's packets that came ahead of the one it waits for, kept until
// their turn, and the numbers it has asked for again.
class TReceiveWindow {
public:
    TReceiveWindow() { slotOf_.fill(-1); }
    // Slots packets of up to FieldSize bytes each.
    void Reset(uint8_t Slots, std::size_t FieldSize);
    uint8_t Size() const { return size_; }

    // Keeps a packet that came ahead of the one waited for (the caller has
    // seen that it lies within the window). A repeat of a packet held is
    // dropped, and so is one with no slot free.
    void Hold(uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len);
    bool Holds(uint8_t Seq) const { return slotOf_[Seq % 64] >= 0; }
    // Takes the packet numbered Seq out into Data (room for FieldSize
    // bytes); false when none is held.
    bool Take(uint8_t Seq, char &Type, uint8_t *Data, uint16_t &Len);

    // Whether Seq has been asked for again since it was last missed; notes
    // that it is asked for now.
    bool MarkNaked(uint8_t Seq);
    void ClearNaked(uint8_t Seq) { naked_[Seq % 64] = false; }

private:
    struct THeld {
        std::vector<uint8_t> Data;
        uint16_t Len = 0;
        char Type = 0;
    };
    uint8_t size_ = 1;
    std::vector<THeld> held_;
    std::vector<int> free_;
    std::array<int, 64> slotOf_{};
    std::array<bool, 64> naked_{};
};

} // namespace nuxkerm
