// The byte level: framing outgoing packets, queueing what the port delivers,
// and taking packets out of that queue.
#include <algorithm>
#include <cstring>
#include <optional>

#include "app/clock.h"
#include "app/report.h"
#include "kermit/chars.h"
#include "kermit/check.h"
#include "kermit/frame.h"
#include "kermit/kermit.h"
#include "serial/serivo.h"

namespace nuxkerm {

uint16_t TKermit::MaxShortField() const { return frame::MaxShortField(CheckType); }

void TKermit::SendPacket(uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len)
{
    SendPacket(Seq, Type, Data, Len, CheckType);
}

void TKermit::SendPacket(uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len, uint8_t Check)
{
    std::array<uint8_t, kFrameBufSize> Frame;
    const frame::TLineForm Form{RemoteParams.PadCount, RemoteParams.PadChar, RemoteParams.Eol};
    const uint16_t N = frame::BuildFrame(Form, Check, Seq, Type, Data, Len, Frame.data(), Frame.size());
    if (FFrameWriter)
        FFrameWriter(Frame.data(), N);
    else if (Comm && Comm->Write(Frame.data(), static_cast<int16_t>(N)) < 0)
        CheckLine();
    NoteWritten(N);
}

uint32_t TKermit::UntilLineFree() const
{
    const uint32_t Since = app::GetTickCount() - FLineSentAt;
    return Since < FLineBusyMs ? FLineBusyMs - Since : 0;
}

void TKermit::NoteWritten(uint16_t Bytes)
{
    const uint64_t CharMicros = Comm ? FReplyTimer.CharMicros(Comm->CharacterMicros()) : 0;
    const auto FrameMs = static_cast<uint32_t>((Bytes * CharMicros + 999) / 1000);
    const uint32_t Before = UntilLineFree();
    FLineSentAt = app::GetTickCount();
    FLineBusyMs = Before + FrameMs;
    FLineOutBytes = (Before == 0 ? 0u : FLineOutBytes) + Bytes;
    FLineInBytes = 0;
    ++FFramesOut;
}

// One read of the port. The bytes that came with a receive error are used
// (the block check judges them), and the error is cleared as for an empty
// read.
uint16_t TKermit::ReadPort(uint8_t *Buffer)
{
    if (!Comm)
        return 0;
    const int16_t N = Comm->Read(Buffer, static_cast<int16_t>(kReadBufSize));
    if (N < 0)
        CheckLine();
    return DeliveredCount(N);
}

// A line that hangs up gives one last notification and then none: the read
// that ends the loop is judged too, so that a hang-up right behind the last
// bytes is not missed. A read that delivers fewer bytes than asked for has
// emptied the port with no error pending (ReadPort judged a negative
// count), so the loop ends there without asking the port again: bytes or a
// hang-up that come next bring the next notification.
void TKermit::CommReceive(TSerivo *)
{
    if (RxBusy || !Comm)
        return;
    // Local to each activation: dispatch below may pump messages and bring a
    // nested CommReceive.
    std::array<uint8_t, kReadBufSize + 1> Buffer;
    uint16_t N = ReadPort(Buffer.data());
    if (N == 0) {
        CheckLine();
        N = ReadPort(Buffer.data());
        if (N == 0) {
            CheckLine();
            return;
        }
    }
    while (N > 0) {
        QueueChunk(Buffer.data(), N);
        if (N < kReadBufSize)
            break;
        N = ReadPort(Buffer.data());
    }
    if (N == 0)
        CheckLine();
    TellArrival();
}

void TKermit::TellArrival()
{
    if (!Comm)
        return;
    if (FArrivalStale) {
        // Read again from what is left: the frame under way begins at its
        // last MARK.
        FArrival.Reset();
        FArrivalStale = false;
        for (const TRxChunk &Chunk : RxQueue)
            FArrival.Feed(Chunk.Data.get() + Chunk.Pos, Chunk.Len - Chunk.Pos);
    }
    // Told each time, not only when it changes: a port opened again, or
    // notifications enabled again, start with no count.
    Comm->ExpectInput(FArrival.More(CheckType));
}

void TKermit::CheckLine()
{
    if (Comm && !Comm->ClearErrorFlags() && (Comm->Errors() & comm::CE_IOE) != 0)
        LineHungUp();
}

// Like the user's Abort, but with nothing sent: there is nobody to tell. The
// dialog closes first, and the news follows.
void TKermit::LineHungUp()
{
    if (LineGone)
        return;
    LineGone = true;
    EndIncomplete("the line hung up", TFileResult::Failed, kLineHungUpText);
    Aborted = true;
    State = TKermitState::ksStopped;
    if (OnClose)
        OnClose(this);
    app::ReportError(kLineHungUpText);
}

void TKermit::QueueChunk(const uint8_t *Bytes, uint16_t Len)
{
    if (Len == 0)
        return;
    // Bytes that never bring a carriage return are not kept without bound:
    // the oldest chunks go once the queue holds kMaxRxChunks. The newest
    // kKeptRxChunks, of a byte at least each, hold more than any frame this
    // side takes, so a packet still to be completed is never cut.
    if (RxQueue.size() >= kMaxRxChunks) {
        RxBusy = true;
        RxQueue.erase(RxQueue.begin(), RxQueue.end() - static_cast<std::ptrdiff_t>(kKeptRxChunks));
        RxBusy = false;
    }
    FLineInBytes += Len;
    FArrival.Feed(Bytes, Len);
    TRxChunk Chunk;
    Chunk.Data = std::make_unique_for_overwrite<uint8_t[]>(Len + 1u);
    std::memcpy(Chunk.Data.get(), Bytes, Len);
    Chunk.Data[Len] = 0;
    Chunk.Len = Len;
    RxQueue.push_back(std::move(Chunk));

    // A carriage return anywhere in the chunk starts dispatch: a zero byte
    // ahead of it (a peer's NUL padding, an unprefixed NUL) must not leave
    // the packet waiting until the peer's timeout brings more bytes.
    if (std::memchr(Bytes, frame::kCR, Len))
        ProcessPackets();
}

void TKermit::ClearQueue()
{
    RxBusy = true;
    RxQueue.clear();
    FArrival.Reset();
    FArrivalStale = false;
    RxBusy = false;
}

TKermit::QueueCursor TKermit::HeadCursor() const
{
    return {0, RxQueue.empty() ? uint16_t{0} : RxQueue.front().Pos};
}

bool TKermit::PeekByte(QueueCursor &C, uint8_t &B) const
{
    while (C.Chunk < RxQueue.size()) {
        const TRxChunk &Chunk = RxQueue[C.Chunk];
        if (C.Pos < Chunk.Len) {
            B = Chunk.Data[C.Pos++];
            return true;
        }
        ++C.Chunk;
        C.Pos = 0;
    }
    return false;
}

bool TKermit::PeekRun(QueueCursor &C, const uint8_t *&Run, uint16_t &Avail) const
{
    while (C.Chunk < RxQueue.size()) {
        const TRxChunk &Chunk = RxQueue[C.Chunk];
        if (C.Pos < Chunk.Len) {
            Run = Chunk.Data.get() + C.Pos;
            Avail = static_cast<uint16_t>(Chunk.Len - C.Pos);
            return true;
        }
        ++C.Chunk;
        C.Pos = 0;
    }
    return false;
}

void TKermit::ConsumeTo(const QueueCursor &C)
{
    RxBusy = true;
    const std::size_t Done = std::min(C.Chunk, RxQueue.size());
    RxQueue.erase(RxQueue.begin(), RxQueue.begin() + static_cast<std::ptrdiff_t>(Done));
    if (!RxQueue.empty())
        RxQueue.front().Pos = C.Pos;
    if (RxQueue.empty() || (RxQueue.size() == 1 && RxQueue.front().Pos >= RxQueue.front().Len)) {
        FArrival.Reset();
        FArrivalStale = false;
    } else {
        FArrivalStale = true;
    }
    RxBusy = false;
}

// A packet leaves the queue only once it is there whole: a packet whose tail
// has not arrived yet stays queued, MARK included, and is parsed again when
// the next chunk with a carriage return comes. How the line happened to split
// the bytes into reads thus never decides what is received.
//
// But a frame that the queue cannot complete while another MARK follows its
// own is taken for line noise up to that MARK, and parsing starts over
// there. Otherwise noise with a MARK and a plausible LEN would hold the
// packet behind it in the queue (a short reply for several timeouts) until
// enough bytes had come to fill the length it claimed. A frame that is
// whole is judged by its block check as ever, MARKs inside or not: a peer
// may have announced MARK as its prefix.
//
// A frame ends at its carriage return: one that comes before the frame's
// length is complete means bytes were lost, and the frame is refused there
// and then instead of being completed with the next packet's bytes at the
// cost of the peer's timeout (noise with a MARK inside is dropped up to that
// MARK, as above, and noise with a frame behind it is passed over for it). Only a long frame's data, whose length its checked header
// gives, may hold a bare carriage return (a peer that prefixes no control
// characters).
bool TKermit::MarkAhead() const
{
    QueueCursor C = HeadCursor();
    uint8_t B = 0;
    while (PeekByte(C, B))
        if ((B & 127) == frame::kMark)
            return true;
    return false;
}

// A peer that gives up resets to the one-character check and says why in an
// 'E' under it, whatever the transaction agreed: an 'E' that fails the check
// in force is tried under the others, so that a sender learns it is alone
// instead of resending to nobody for ever. The frame's length is the same
// under every check; only where its data ends differs.
frame::TParsed TKermit::ReadErrorUnderAnyCheck(const uint8_t *Frame, std::size_t Have, const frame::TParsed &InForce)
{
    for (const uint8_t Other : {kCheckSum, kCheckSum2, kCheckCrc}) {
        if (Other == CheckType)
            continue;
        const frame::TParsed P = frame::ParseFrame(Frame, Have, Other, kMaxPacketData);
        if (P.Verdict == frame::TVerdict::Good) {
            FReadCheck = Other;
            return P;
        }
    }
    return InForce;
}

bool TKermit::ReadPacket(uint8_t &Seq, char &Type, uint8_t *Data, uint16_t &Len)
{
    for (;;) {
        // Hunt for MARK, 7 bits compared; what precedes it is dropped.
        QueueCursor C = HeadCursor();
        uint8_t B = 0;
        for (;;) {
            const QueueCursor At = C;
            if (!PeekByte(C, B)) {
                ConsumeTo(C);
                return false;
            }
            if ((B & 127) == frame::kMark) {
                ConsumeTo(At);
                C = HeadCursor();
                PeekByte(C, B);
                break;
            }
        }

        // The frame's bytes are gathered until the codec has a verdict,
        // the first MARK after the frame's own noted on the way.
        std::array<uint8_t, kMaxFrameIn> Frame;
        Frame[0] = B;
        std::size_t Have = 1;
        std::optional<QueueCursor> InnerMark;
        frame::TParsed P = frame::ParseFrame(Frame.data(), Have, CheckType, kMaxPacketData);
        // Where in the frame a carriage return may stand: in a long frame's
        // data once its header has passed.
        auto CrMayStand = [&](std::size_t I) {
            return P.Offset != 0 && Frame[1] == tochar(0) && I >= P.Offset && I < std::size_t{P.Offset} + P.Len;
        };
        bool EndedAtCr = false;
        auto Gather = [&](std::size_t Need) {
            const uint8_t *Run = nullptr;
            uint16_t Avail = 0;
            while (Have < Need && PeekRun(C, Run, Avail)) {
                auto K = static_cast<uint16_t>(std::min<std::size_t>(Avail, Need - Have));
                for (uint16_t From = 0; From < K;) {
                    const auto *Cr = static_cast<const uint8_t *>(std::memchr(Run + From, frame::kCR, K - From));
                    if (Cr == nullptr)
                        break;
                    const auto At = static_cast<uint16_t>(Cr - Run);
                    if (!CrMayStand(Have + At)) {
                        K = static_cast<uint16_t>(At + 1);
                        EndedAtCr = true;
                        break;
                    }
                    From = static_cast<uint16_t>(At + 1);
                }
                std::memcpy(Frame.data() + Have, Run, K);
                if (!InnerMark) {
                    if (const void *M = std::memchr(Run, frame::kMark, K))
                        InnerMark = QueueCursor{C.Chunk, static_cast<uint16_t>(C.Pos + (static_cast<const uint8_t *>(M) - Run))};
                }
                C.Pos = static_cast<uint16_t>(C.Pos + K);
                Have += K;
                if (EndedAtCr)
                    return false;
            }
            return Have >= Need;
        };
        bool Whole = true;
        while (Whole && P.Verdict == frame::TVerdict::Incomplete) {
            Whole = Gather(P.Need);
            if (Whole)
                P = frame::ParseFrame(Frame.data(), Have, CheckType, kMaxPacketData);
        }
        // A frame cut short by a carriage return with another MARK before
        // it is noise up to that MARK, as one the queue cannot complete.
        if (EndedAtCr && InnerMark) {
            ConsumeTo(*InnerMark);
            continue;
        }
        // The check the frame is read with, as far as its type is known.
        const uint8_t Check = Have >= 4 ? frame::ReadCheck(P.Type, CheckType) : CheckType;
        // Cut short with nothing behind it: the peer waits for our answer,
        // and gets the NAK at once. With a frame behind it, that is the
        // peer's next word (noise came before it), and it is read instead.
        if (EndedAtCr) {
            ConsumeTo(C);
            if (MarkAhead())
                continue;
            SendNak(Check);
            return false;
        }
        if (!Whole) {
            // The queue ran out: the frame is dropped up to the MARK inside
            // it and parsing starts over there, or it waits for more bytes.
            if (InnerMark) {
                ConsumeTo(*InnerMark);
                continue;
            }
            return false;
        }
        // A damaged length is refused at once instead of holding the queue
        // until enough bytes have come to fill it; its header goes, and
        // what follows it is read on (a window's next packets).
        if (P.Verdict == frame::TVerdict::BadHeader) {
            ConsumeTo(C);
            SendNak(Check);
            return false;
        }
        // The end-of-line character, whatever it is, when it is there.
        QueueCursor AfterEol = C;
        if (PeekByte(AfterEol, B))
            C = AfterEol;
        ConsumeTo(C);
        FReadCheck = Check;
        if (P.Verdict == frame::TVerdict::BadCheck && P.Type == 'E')
            P = ReadErrorUnderAnyCheck(Frame.data(), Have, P);
        if (P.Verdict != frame::TVerdict::Good) {
            SendNak(Check);
            return false;
        }
        std::memcpy(Data, Frame.data() + P.Offset, P.Len);
        Seq = P.Seq;
        Type = P.Type;
        Len = P.Len;
        return true;
    }
}

} // namespace nuxkerm
