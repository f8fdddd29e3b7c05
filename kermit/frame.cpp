/*
 * Turns one packet's fields into line bytes and judges received bytes back into fields. Building
 * runs in one pass, and a long frame's extra header arrives as the first bytes of its data.
 * Parsing keeps nothing between calls: the caller passes the same bytes again with more appended
 * until Need is met.
 */
#include "kermit/frame.h"

#include <algorithm>
#include <cstring>

namespace nuxkerm::frame {

uint16_t BuildFrame(const TLineForm &Form, uint8_t Check, uint8_t Seq, char Type, const uint8_t *Data,
                    uint16_t Len, uint8_t *Out, std::size_t Capacity)
{
    const uint8_t CheckLen = CheckLength(Check);
    const auto MaxFrameData = static_cast<uint16_t>(Capacity - kOverhead - CheckLen);
    Len = std::min(Len, MaxFrameData);
    const uint16_t Pads = std::min<uint16_t>(Form.PadCount, MaxFrameData - Len);

    uint8_t *P = Out;
    std::memset(P, Form.PadChar, Pads);
    P += Pads;
    *P++ = kMark;
    // Under a one-character check, 91 data bytes give LEN 94, the largest; 92 make it tochar(0),
    // which marks a long frame.
    const uint8_t LenChar =
        Len > MaxShortField(Check) ? tochar(0) : tochar(static_cast<uint8_t>(Len + kSeqAndType + CheckLen));
    uint8_t *const Checked = P;
    *P++ = LenChar;
    *P++ = tochar(Seq);
    *P++ = static_cast<uint8_t>(Type);
    if (Len != 0)
        std::memcpy(P, Data, Len);
    P += Len;
    // The check's type is known here: only it is computed.
    TBlockCheck Sum;
    // The check runs from LEN through the last data byte, so pads and MARK stay outside it.
    Sum.AddOnly(Check, Checked, static_cast<std::size_t>(P - Checked));
    P += Sum.Write(Check, P);
    *P++ = Form.Eol;
    return static_cast<uint16_t>(P - Out);
}

void WriteLongHeader(uint8_t Check, uint8_t Seq, char Type, uint16_t DataLen, uint8_t *Out)
{
    // Two base-95 digits: 1000 data bytes and a one-character check make 1001, sent as 10 and 51.
    const auto N = static_cast<uint16_t>(DataLen + CheckLength(Check));
    Out[0] = tochar(static_cast<uint8_t>(N / 95));
    Out[1] = tochar(static_cast<uint8_t>(N % 95));
    const auto H = static_cast<uint8_t>(tochar(Seq) + tochar(0) + static_cast<uint8_t>(Type) + Out[0] + Out[1]);
    Out[2] = BlockCheck(H);
}

TParsed ParseFrame(const uint8_t *Frame, std::size_t N, uint8_t InForce, uint16_t MaxField)
{
    TParsed P;
    P.Need = 4;
    if (N < P.Need)
        return P;
    const uint8_t LenChar = Frame[1];
    P.Seq = unchar(Frame[2]);
    P.Type = static_cast<char>(Frame[3]);
    const uint8_t Check = ReadCheck(P.Type, InForce);
    const uint8_t CheckLen = CheckLength(Check);
    TBlockCheck Sum;
    for (std::size_t I = 1; I < 4; ++I)
        Sum.Add(Frame[I]);
    if (LenChar == tochar(0)) {
        P.Need = kMaxHead;
        if (N < P.Need)
            return P;
        Sum.Add(Frame[4]);
        Sum.Add(Frame[5]);
        if (!Sum.Matches(kCheckSum, &Frame[6])) {
            P.Verdict = TVerdict::BadHeader;
            return P;
        }
        // The header check is itself covered by the block check, so it joins the sum once it has
        // matched.
        Sum.Add(Frame[6]);
        P.Offset = kMaxHead;
        P.Len = static_cast<uint16_t>(unchar(Frame[4]) * 95 + unchar(Frame[5]) - CheckLen);
    } else {
        P.Offset = 4;
        // 16-bit on purpose: a LEN below 32 gives a length far above the bound.
        P.Len = static_cast<uint16_t>(static_cast<uint16_t>(LenChar - 32) - kSeqAndType - CheckLen);
    }
    // A total smaller than the check wraps to near 65535 and is refused here too, before Need
    // grows past the header.
    if (P.Len > MaxField) {
        P.Verdict = TVerdict::BadHeader;
        return P;
    }
    // Offset and Len are already set if this returns Incomplete; ReadPacket uses them to tell
    // where a carriage return may stand.
    P.Need = std::size_t{P.Offset} + P.Len + CheckLen;
    if (N < P.Need)
        return P;
    for (uint16_t I = 0; I < P.Len; ++I)
        Sum.Add(Frame[P.Offset + I]);
    P.Verdict = Sum.Matches(Check, Frame + P.Offset + P.Len) ? TVerdict::Good : TVerdict::BadCheck;
    return P;
}

} // namespace nuxkerm::frame
