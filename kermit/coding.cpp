// Data fields: prefix decoding of what arrives, prefix encoding of what goes
// out, and the read-ahead of the file being sent.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "files/files.h"
#include "kermit/byte_codes.h"
#include "kermit/chars.h"
#include "kermit/check.h"
#include "kermit/frame.h"
#include "kermit/kermit.h"

namespace nuxkerm {

using frame::kLongHeader;

// A field that ends inside a prefix or repeat sequence is cut there: the
// incomplete sequence is dropped, and nothing past Len is read.
uint16_t TKermit::DecodeData(const uint8_t *Src, uint16_t Len, TDecodeCursor &Cursor, uint8_t *Dst,
                             uint16_t Capacity) const
{
    uint16_t J = 0;
    const uint16_t Resume = std::min(Cursor.RunLeft, Capacity);
    std::memset(Dst, Cursor.RunByte, Resume);
    J = Resume;
    Cursor.RunLeft = static_cast<uint16_t>(Cursor.RunLeft - Resume);

    const uint8_t Quote = RemoteParams.CtlQuote;
    const uint8_t Repeat = RepeatOn ? RemoteParams.RepeatPrefix : Quote;
    const uint8_t Bin = BinQuote != 0 ? BinQuote : Quote;
    uint16_t I = Cursor.Pos;
    while (I < Len && J < Capacity) {
        // Most characters stand for themselves.
        const uint8_t Plain = Src[I];
        if (Plain != Quote && Plain != Repeat && Plain != Bin) {
            Dst[J++] = Plain;
            ++I;
            continue;
        }
        uint16_t K = I;
        uint8_t C = Src[K++];
        uint16_t Count = 1;
        if (C != Quote && RepeatOn && C == RemoteParams.RepeatPrefix) {
            if (K + 1 >= Len) {
                I = Len;
                break;
            }
            Count = unchar(Src[K++]);
            C = Src[K++];
        }
        uint8_t High = 0;
        if (BinQuote != 0 && C == BinQuote && C != Quote) {
            if (K >= Len) {
                I = Len;
                break;
            }
            High = 128;
            C = Src[K++];
        }
        if (C == Quote) {
            if (K >= Len) {
                I = Len;
                break;
            }
            C = UnCtl(Src[K++]);
        }
        C = static_cast<uint8_t>(C | High);
        I = K;
        if (Count == 1) {
            Dst[J++] = C;
            continue;
        }

        const uint16_t Fit = std::min<uint16_t>(Count, static_cast<uint16_t>(Capacity - J));
        std::memset(Dst + J, C, Fit);
        J = static_cast<uint16_t>(J + Fit);
        if (Fit < Count) {
            Cursor.RunLeft = static_cast<uint16_t>(Count - Fit);
            Cursor.RunByte = C;
            break;
        }
    }
    Cursor.Pos = I;
    return J;
}

// How far a field may be filled: Max, within the send buffer and within
// what one frame carries beside MARK, LEN, SEQ, TYPE, the check and EOL. The
// send buffer alone would let a field of up to 1024 bytes through, which
// SendPacket could then only cut, breaking its length.
uint16_t TKermit::FieldLimit(uint16_t Max) const
{
    const auto FrameRoom = static_cast<uint16_t>(kFrameBufSize - frame::kOverhead - CheckLength(CheckType));
    return std::min({Max, static_cast<uint16_t>(kSendBufSize), FrameRoom});
}

bool TKermit::ReadFileByte(uint8_t &B)
{
    if (FileBuf.Pos >= FileBuf.Count) {
        FileBuf.Count = 0;
        FileBuf.Pos = 0;
        if (SendStream) {
            FileBuf.Count = static_cast<uint16_t>(SendStream->Read(FileBuf.Data.data(), kFileBufSize));
        } else if (ReplyPos < ReplyText.size()) {
            const std::size_t N = std::min(kFileBufSize, ReplyText.size() - ReplyPos);
            std::memcpy(FileBuf.Data.data(), ReplyText.data() + ReplyPos, N);
            ReplyPos += N;
            FileBuf.Count = static_cast<uint16_t>(N);
        }
    }
    if (FileBuf.Count == 0)
        return false;
    B = FileBuf.Data[FileBuf.Pos++];
    return true;
}

// In long mode: an empty field stays empty; a field short enough for an
// ordinary packet drops the header it was built with; any other gets it.
void TKermit::FinishField(uint8_t Seq, char Type, bool Long, uint8_t *&Data, uint16_t &Len) const
{
    if (!Long)
        return;
    if (Len == kLongHeader) {
        Len = 0;
        return;
    }
    if (Len <= MaxShortField()) {
        Data += kLongHeader;
        Len = static_cast<uint16_t>(Len - kLongHeader);
        return;
    }
    frame::WriteLongHeader(CheckType, Seq, Type, static_cast<uint16_t>(Len - kLongHeader), Data);
}

// While at least three places are left, any byte's encoding fits, so the
// bytes of the read-ahead are taken without a fit check; the last places of
// the field are filled byte by byte.
void TKermit::EncodeData(uint8_t Seq, uint8_t *&Data, uint16_t &Len)
{
    const uint16_t Limit = FieldLimit(MaxData);
    const bool Long = Limit > MaxShortField();
    uint16_t N = Long ? kLongHeader : 0;
    uint8_t *const Out = Data;
    Codes.Use(LocalParams.CtlQuote, BinQuote, FCtlPrefix);
    uint8_t B = 0;
    while (N < Limit && ReadFileByte(B)) {
        --FileBuf.Pos;
        const uint8_t *const In = FileBuf.Data.data();
        std::size_t Pos = FileBuf.Pos;
        const std::size_t End = FileBuf.Count;
        std::size_t At = N;
        // In runs of bytes that fit whatever their codes (a third of the
        // room left each), so that the loop tests only its count. All of a
        // code is copied, whatever its size: the places past it are within
        // the room counted and are written over by what follows.
        for (;;) {
            const std::size_t Sure = std::min(End - Pos, (Limit - At) / TByteCodes::kMaxSize);
            if (Sure == 0)
                break;
            for (const std::size_t Stop = Pos + Sure; Pos < Stop; ++Pos) {
                const uint8_t Byte = In[Pos];
                std::memcpy(Out + At, Codes.Code(Byte), TByteCodes::kMaxSize);
                At += Codes.Size(Byte);
            }
        }
        N = static_cast<uint16_t>(At);
        ByteCount += static_cast<int32_t>(Pos - FileBuf.Pos);
        FileBuf.Pos = static_cast<uint16_t>(Pos);
        if (Pos < End) {
            const uint8_t Size = Codes.Size(In[Pos]);
            // A byte and its prefixes never part: this one opens the next field.
            if (N + Size > Limit)
                break;
            std::memcpy(Out + N, Codes.Code(In[Pos]), Size);
            N = static_cast<uint16_t>(N + Size);
            ++FileBuf.Pos;
            ++ByteCount;
        }
    }
    Len = N;
    FinishField(Seq, 'D', Long, Data, Len);
}

void TKermit::EncodeText(uint8_t Seq, char Type, std::string_view Text, uint8_t *&Data, uint16_t &Len)
{
    EncodeText(Seq, Type, Text, MaxData, Data, Len);
}

void TKermit::EncodeText(uint8_t Seq, char Type, std::string_view Text, uint16_t Max, uint8_t *&Data,
                         uint16_t &Len)
{
    const uint16_t Limit = FieldLimit(Max);
    const bool Long = Limit > MaxShortField();
    Len = Long ? kLongHeader : 0;
    Codes.Use(LocalParams.CtlQuote, BinQuote, FCtlPrefix);
    for (char Ch : Text) {
        const auto Byte = static_cast<uint8_t>(Ch);
        const uint8_t N = Codes.Size(Byte);
        if (Len + N > Limit)
            break;
        std::memcpy(Data + Len, Codes.Code(Byte), N);
        Len = static_cast<uint16_t>(Len + N);
    }
    FinishField(Seq, Type, Long, Data, Len);
}

} // namespace nuxkerm
