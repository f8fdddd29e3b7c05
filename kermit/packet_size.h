// The length of the data fields a sender builds on a line that damages
// some of them: halved when the line damages them, grown back after a run
// of packets answered at the first try, never beyond what the peer agreed
// to nor below a floor that still carries a useful amount.
//
// One packet at a time, every packet sent again halves the length: its
// second sending costs a turnaround or a pause, and a shorter packet is
// more likely through. With a window in force a lost or damaged packet
// costs only its own second sending, so one loss now and then leaves the
// length alone. The packets are judged in the order they were sent, and
// the length falls when damage comes close together (the evidence of
// kDamagedWeight for each damaged packet, less kCleanWeight for each clean
// one, reaches kEvidence) or is frequent (kSpanDamaged of a span of kSpan
// packets); it grows after kWindowCleanRun clean answers in a row. An
// answer counts only for a packet built at the length in force: those
// still out from before a change tell nothing of the length now.
#pragma once

#include <cstdint>

namespace nuxkerm {

class TPacketSizer {
public:
    // A field at most this long; the fields it gives are then never longer.
    // The length reached so far is kept when it fits (the line stays what
    // it was from one file to the next).
    void SetCeiling(uint16_t Ceiling);
    // Back to the ceiling, for a new transaction.
    void Reset(uint16_t Ceiling);
    uint16_t Limit() const { return Limit_; }
    // A data packet was answered: at its first sending (Clean) or after it
    // had to be sent again (a NAK, a damaged reply, a timeout).
    void Answered(bool Clean);
    // With a window in force: the first answer to a packet built when the
    // limit was BuiltAt, clean or not (the packet had to go again).
    void AnsweredInWindow(bool Clean, uint16_t BuiltAt);

    // The shortest field the length falls to; a ceiling below it is kept.
    static constexpr uint16_t kFloor = 80;
    // Answers at the first try in a row after which the length grows.
    static constexpr int kCleanRun = 4;
    // With a window: packets judged together, how many of them damaged
    // make the length fall, and the clean run that makes it grow.
    static constexpr int kSpan = 16;
    static constexpr int kSpanDamaged = 5;
    static constexpr int kWindowCleanRun = 8;
    // Three damaged packets with at most two clean ones among them make
    // kEvidence, so does half of them damaged over eight; a few losses
    // spread out over a window do not.
    static constexpr int kDamagedWeight = 10;
    static constexpr int kCleanWeight = 3;
    static constexpr int kEvidence = 25;
    // With a window the length falls to no less than this part of itself.
    static constexpr int kMostCut = 8;
    // What a frame adds to its field, about: the framing, the check and
    // the end of line.
    static constexpr int kFrameAround = 12;

    // The field length that carries most through a line that damages each
    // frame byte with the chance PerByte: a longer field loses more to the
    // damage, a shorter one more to the frame around it.
    static double BestLength(double PerByte);

private:
    uint16_t Ceiling_ = 0;
    uint16_t Limit_ = 0;
    int Clean_ = 0;
    // The span under way with a window: packets judged, and damaged.
    int Span_ = 0;
    int SpanDamaged_ = 0;
    // With a window: since the length was last set, the evidence of
    // damage, and the packets judged and damaged.
    int Evidence_ = 0;
    int Judged_ = 0;
    int Damaged_ = 0;

    void Shrink();
    void ShrinkInWindow();
    void Grow();
    void NewSpan() { Span_ = SpanDamaged_ = Clean_ = Evidence_ = Judged_ = Damaged_ = 0; }
};

} // namespace nuxkerm
