// The byte level: framing outgoing packets, queueing what the port delivers,
// and taking packets out of that queue.
#include <algorithm>
#include <cstring>
#include <optional>

#include "kermit/chars.h"
#include "kermit/check.h"
#include "kermit/kermit.h"
#include "serial/serivo.h"

namespace nuxkerm {

namespace {

constexpr uint8_t kMark = 1;
constexpr uint8_t kCR = 13;
// MARK, LEN, SEQ, TYPE and EOL around the data field and its check.
constexpr uint16_t kFrameOverhead = 5;

// The packets that start a transaction go with the one-character check
// whatever the last transaction agreed: a Send-Init repeated because its
// acknowledgement was lost, or the next command to a server, must be
// understood by a side that still holds the old agreement.
bool StartsTransaction(uint8_t Type) { return Type == 'S' || Type == 'I' || Type == 'R' || Type == 'G'; }

} // namespace

uint16_t TKermit::MaxShortField() const
{
    // LEN counts SEQ, TYPE, the field and the check, and goes up to 94.
    return static_cast<uint16_t>(94 - 2 - CheckLength(CheckType));
}

void TKermit::SendPacket(uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len)
{
    // Callers keep Len within an outgoing field; should the pad run the peer
    // asked for not fit beside it, it is shortened rather than overrun the
    // frame.
    const uint8_t CheckLen = CheckLength(CheckType);
    const auto MaxFrameData = static_cast<uint16_t>(kFrameBufSize - kFrameOverhead - CheckLen);
    Len = std::min(Len, MaxFrameData);
    const uint16_t Pads = std::min<uint16_t>(RemoteParams.PadCount, MaxFrameData - Len);

    std::array<uint8_t, kFrameBufSize> Frame;
    uint8_t *P = Frame.data();
    std::memset(P, RemoteParams.PadChar, Pads);
    P += Pads;
    *P++ = kMark;
    const uint8_t LenChar = Len > MaxShortField() ? tochar(0) : tochar(static_cast<uint8_t>(Len + 2 + CheckLen));
    const uint8_t Header[3] = {LenChar, tochar(Seq), static_cast<uint8_t>(Type)};
    TBlockCheck Check;
    for (uint8_t H : Header) {
        *P++ = H;
        Check.Add(H);
    }
    for (uint16_t I = 0; I < Len; ++I) {
        P[I] = Data[I];
        Check.Add(Data[I]);
    }
    P += Len;
    P += Check.Write(CheckType, P);
    *P++ = RemoteParams.Eol;

    const auto N = static_cast<uint16_t>(P - Frame.data());
    if (FFrameWriter)
        FFrameWriter(Frame.data(), N);
    else if (Comm)
        Comm->Write(Frame.data(), static_cast<int16_t>(N));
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
        Comm->ClearError();
    return DeliveredCount(N);
}

void TKermit::CommReceive(TSerivo *)
{
    if (RxBusy || !Comm)
        return;
    // Local to each activation: dispatch below may pump messages and bring a
    // nested CommReceive.
    std::array<uint8_t, kReadBufSize + 1> Buffer;
    uint16_t N = ReadPort(Buffer.data());
    if (N == 0) {
        Comm->ClearError();
        N = ReadPort(Buffer.data());
        if (N == 0) {
            Comm->ClearError();
            return;
        }
    }
    while (N > 0) {
        QueueChunk(Buffer.data(), N);
        N = ReadPort(Buffer.data());
    }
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
    TRxChunk Chunk;
    Chunk.Data = std::make_unique_for_overwrite<uint8_t[]>(Len + 1u);
    std::memcpy(Chunk.Data.get(), Bytes, Len);
    Chunk.Data[Len] = 0;
    Chunk.Len = Len;
    RxQueue.push_back(std::move(Chunk));

    // The chunk is searched as a zero-terminated string: a zero byte ahead of
    // the carriage return hides it, and dispatch waits for the next chunk.
    const auto *Zero = static_cast<const uint8_t *>(std::memchr(Bytes, 0, Len));
    const std::size_t Scan = Zero ? static_cast<std::size_t>(Zero - Bytes) : Len;
    if (std::memchr(Bytes, kCR, Scan))
        ProcessPackets();
}

bool TKermit::NextByte(uint8_t &B)
{
    if (RxQueue.empty())
        return false;
    if (RxQueue.front().Pos >= RxQueue.front().Len) {
        RxBusy = true;
        RxQueue.pop_front();
        RxBusy = false;
        if (RxQueue.empty())
            return false;
    }
    TRxChunk &Head = RxQueue.front();
    B = Head.Data[Head.Pos++];
    return true;
}

void TKermit::ClearQueue()
{
    RxBusy = true;
    RxQueue.clear();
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
            if ((B & 127) == kMark) {
                ConsumeTo(At);
                C = HeadCursor();
                PeekByte(C, B);
                break;
            }
        }

        // The frame's next byte; false when the queue has run out. The
        // first MARK after the frame's own is noted.
        std::optional<QueueCursor> InnerMark;
        auto Take = [&](uint8_t &Out) {
            const QueueCursor At = C;
            if (!PeekByte(C, Out))
                return false;
            if (Out == kMark && !InnerMark)
                InnerMark = At;
            return true;
        };
        // The queue ran out: true when the frame is to be dropped up to the
        // MARK inside it and parsing to start over there.
        auto StartOver = [&] {
            if (InnerMark)
                ConsumeTo(*InnerMark);
            return InnerMark.has_value();
        };

        uint8_t LenChar = 0, SeqChar = 0, TypeChar = 0;
        if (!Take(LenChar) || !Take(SeqChar) || !Take(TypeChar)) {
            if (StartOver())
                continue;
            return false;
        }
        const uint8_t Kind = StartsTransaction(TypeChar) ? kCheckSum : CheckType;
        const uint8_t CheckLen = CheckLength(Kind);
        TBlockCheck Sum;
        for (uint8_t H : {LenChar, SeqChar, TypeChar})
            Sum.Add(H);
        // 16-bit on purpose: a LEN below 32 gives a length far above the bound.
        uint16_t N = static_cast<uint16_t>(LenChar - 32);
        if (LenChar == tochar(0)) {
            uint8_t X1 = 0, X2 = 0, HCheck = 0;
            if (!Take(X1) || !Take(X2) || !Take(HCheck)) {
                if (StartOver())
                    continue;
                return false;
            }
            Sum.Add(X1);
            Sum.Add(X2);
            // The header check (always one character) is verified before the
            // length it guards is trusted: a damaged length is refused at
            // once instead of holding the queue until enough bytes have come
            // to fill it.
            if (!Sum.Matches(kCheckSum, &HCheck)) {
                SendNak();
                return false;
            }
            Sum.Add(HCheck);
            N = static_cast<uint16_t>(unchar(X1) * 95 + unchar(X2) - CheckLen);
        } else {
            N = static_cast<uint16_t>(N - 2 - CheckLen);
        }
        if (N > kMaxPacketData) {
            SendNak();
            return false;
        }
        // The data field, a chunk's run of bytes at a time.
        uint16_t Got = 0;
        const uint8_t *Run = nullptr;
        uint16_t Avail = 0;
        while (Got < N && PeekRun(C, Run, Avail)) {
            const auto K = std::min<uint16_t>(Avail, static_cast<uint16_t>(N - Got));
            std::memcpy(Data + Got, Run, K);
            if (!InnerMark) {
                if (const void *M = std::memchr(Run, kMark, K))
                    InnerMark = QueueCursor{C.Chunk, static_cast<uint16_t>(C.Pos + (static_cast<const uint8_t *>(M) - Run))};
            }
            for (uint16_t I = 0; I < K; ++I)
                Sum.Add(Run[I]);
            C.Pos = static_cast<uint16_t>(C.Pos + K);
            Got = static_cast<uint16_t>(Got + K);
        }
        bool Complete = Got == N;
        std::array<uint8_t, 3> Check{};
        for (uint8_t I = 0; Complete && I < CheckLen; ++I)
            Complete = Take(Check[I]);
        if (!Complete) {
            if (StartOver())
                continue;
            return false;
        }
        const bool Good = Sum.Matches(Kind, Check.data());
        // The end-of-line character, whatever it is, when it is there.
        QueueCursor AfterEol = C;
        if (PeekByte(AfterEol, B))
            C = AfterEol;
        ConsumeTo(C);
        if (!Good) {
            SendNak();
            return false;
        }
        Seq = unchar(SeqChar);
        Type = static_cast<char>(TypeChar);
        Len = N;
        return true;
    }
}

} // namespace nuxkerm
