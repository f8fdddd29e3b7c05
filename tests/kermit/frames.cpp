/*
 * Builds and reads Kermit frames and their data fields. MakeFrame takes a field that is already
 * encoded, adds the header and one of three checks; FrameParser turns a byte stream back into
 * frames, keeping an unfinished one for the next Feed, and reads only the one-character check.
 * EncodeField and DecodeField undo each other when given the same Qbin. The Send-Init builders
 * extend one basic field by position.
 */
#include "frames.h"

#include <algorithm>

namespace nuxkerm::testing {

// Folds the top two bits of the sum into the low six, then makes the result printable: 0xC5 gives
// (0xC5 + 3) & 0x3F = 8, sent as 40, '('.
uint8_t Check1(uint8_t S) { return static_cast<uint8_t>(((S + ((S & 0xC0) >> 6)) & 0x3F) + 32); }

Bytes ToBytes(std::string_view Text) { return Bytes(Text.begin(), Text.end()); }
std::string ToString(const Bytes &B) { return std::string(B.begin(), B.end()); }

// Starts from 0 and takes the low bit of each byte first, hence the right shifts and the reflected
// polynomial.
uint16_t Crc16(const uint8_t *Data, size_t N)
{
    unsigned C = 0;
    for (size_t I = 0; I < N; ++I) {
        C ^= Data[I];
        for (int Bit = 0; Bit < 8; ++Bit)
            C = (C & 1) ? (C >> 1) ^ 0x8408u : C >> 1;
    }
    return static_cast<uint16_t>(C);
}

Bytes MakeFrame(uint8_t Seq, char Type, const Bytes &Data, uint8_t Check)
{
    const size_t CheckLen = Check == 3 ? 3 : Check == 2 ? 2 : 1;
    Bytes F{1};
    uint8_t S = 0;
    auto Put = [&](uint8_t B) {
        F.push_back(B);
        // The mark was put in F directly, so the sum starts at the length character.
        S = static_cast<uint8_t>(S + B);
    };
    // The length counts number, type, data and check, and 94 is the most one character can say: 91
    // data bytes with a one-character check just fit.
    if (Data.size() + 2 + CheckLen <= 94) {
        Put(static_cast<uint8_t>(Data.size() + 2 + CheckLen + 32));
        Put(static_cast<uint8_t>(Seq + 32));
        Put(static_cast<uint8_t>(Type));
    } else {
        // A length of 0 (a space) marks a long packet. Its own length counts only data and check,
        // in base 95: 200 bytes with a one-character check give 201, sent as 2 and 11.
        const size_t N = Data.size() + CheckLen;
        Put(32);
        Put(static_cast<uint8_t>(Seq + 32));
        Put(static_cast<uint8_t>(Type));
        Put(static_cast<uint8_t>(N / 95 + 32));
        Put(static_cast<uint8_t>(N % 95 + 32));
        // The header check covers the five characters before it, then joins the sum that the block
        // check closes.
        Put(Check1(S));
    }
    for (uint8_t B : Data)
        Put(B);
    if (CheckLen == 1) {
        F.push_back(Check1(S));
    } else if (CheckLen == 2) {
        // S keeps only 8 bits, so the 12-bit sum is taken afresh, past the mark.
        unsigned Sum12 = 0;
        for (size_t I = 1; I < F.size(); ++I)
            Sum12 += F[I];
        Sum12 &= 0xFFF;
        F.push_back(static_cast<uint8_t>(32 + ((Sum12 >> 6) & 63)));
        F.push_back(static_cast<uint8_t>(32 + (Sum12 & 63)));
    } else {
        const uint16_t C = Crc16(F.data() + 1, F.size() - 1);
        // The 16 bits go as 4, 6 and 6.
        F.push_back(static_cast<uint8_t>(32 + ((C >> 12) & 15)));
        F.push_back(static_cast<uint8_t>(32 + ((C >> 6) & 63)));
        F.push_back(static_cast<uint8_t>(32 + (C & 63)));
    }
    F.push_back(13);
    return F;
}

std::vector<PeerFrame> FrameParser::Feed(const uint8_t *Data, size_t Len)
{
    pending_.insert(pending_.end(), Data, Data + Len);
    std::vector<PeerFrame> Out;
    for (;;) {
        // Whatever precedes a mark is dropped, including the carriage return after the last frame;
        // the parity bit is ignored.
        auto Mark = std::find_if(pending_.begin(), pending_.end(), [](uint8_t B) { return (B & 127) == 1; });
        pending_.erase(pending_.begin(), Mark);
        if (pending_.size() < 4)
            break;
        const uint8_t LenChar = pending_[1];
        PeerFrame F;
        F.Seq = static_cast<uint8_t>(pending_[2] - 32);
        F.Type = static_cast<char>(pending_[3]);
        size_t DataAt = 4, DataLen = 0;
        uint8_t S = static_cast<uint8_t>(pending_[1] + pending_[2] + pending_[3]);
        if (LenChar == 32) {
            if (pending_.size() < 7)
                break;
            S = static_cast<uint8_t>(S + pending_[4] + pending_[5]);
            const size_t N = static_cast<size_t>(pending_[4] - 32) * 95 + (pending_[5] - 32);
            // Only the mark goes, so that a true mark among the bytes after it is still found.
            if (N == 0 || pending_[6] != Check1(S)) {
                pending_.erase(pending_.begin());
                continue;
            }
            S = static_cast<uint8_t>(S + pending_[6]);
            F.Long = true;
            DataAt = 7;
            DataLen = N - 1;
        } else if (LenChar >= 35) {
            // 35 is 32 plus number, type and check: a length character of 37 means two data bytes.
            DataLen = LenChar - 35u;
        } else {
            pending_.erase(pending_.begin());
            continue;
        }
        // An incomplete frame stays in pending_ and is parsed from its mark again at the next
        // Feed.
        if (pending_.size() < DataAt + DataLen + 1)
            break;
        F.Data.assign(pending_.begin() + static_cast<long>(DataAt),
                      pending_.begin() + static_cast<long>(DataAt + DataLen));
        for (uint8_t B : F.Data)
            S = static_cast<uint8_t>(S + B);
        F.CheckOk = pending_[DataAt + DataLen] == Check1(S);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(DataAt + DataLen + 1));
        Out.push_back(std::move(F));
    }
    return Out;
}

Bytes EncodeField(const Bytes &Plain, uint8_t Qbin)
{
    Bytes Out;
    for (uint8_t B : Plain) {
        // The 8th-bit prefix goes ahead of the control prefix: with Qbin '&', 0x8D becomes "&#M".
        if (Qbin && (B & 128)) {
            Out.push_back(Qbin);
            B &= 127;
        }
        const uint8_t T = B & 127;
        if (T < 32 || T == 127) {
            Out.push_back('#');
            B ^= 64;
        } else if (T == '#' || (Qbin && T == Qbin)) {
            Out.push_back('#');
        }
        Out.push_back(B);
    }
    return Out;
}

Bytes DecodeField(const Bytes &Field, uint8_t Qbin)
{
    Bytes Out;
    size_t I = 0;
    while (I < Field.size()) {
        uint8_t C = Field[I++];
        uint8_t High = 0;
        if (Qbin && C == Qbin) {
            if (I >= Field.size())
                break;
            High = 128;
            C = Field[I++];
        }
        if (C == '#') {
            // A prefix with nothing after it ends the decoding and yields no byte.
            if (I >= Field.size())
                break;
            C = Field[I++];
            const uint8_t T = C & 127;
            // Only '?' to '_' stand for control characters; a prefixed '#' or Qbin stands for
            // itself.
            if (T >= 63 && T <= 95)
                C ^= 64;
        }
        Out.push_back(static_cast<uint8_t>(C | High));
    }
    return Out;
}

Bytes SendInitField(uint8_t Qbin, uint16_t LongMaxLen)
{
    // The default 990 goes as 10 and 40 in base 95, that is '*' and 'H'.
    return {'~', '%', ' ', '@', '-', '#', Qbin, '1', ' ', '"', ' ',
            static_cast<uint8_t>(LongMaxLen / 95 + 32), static_cast<uint8_t>(LongMaxLen % 95 + 32)};
}

Bytes WindowedSendInitField(uint8_t Slots)
{
    Bytes F = SendInitField();
    // The long-packet bit stays set: 2 becomes 6, sent as '&'.
    F[9] = static_cast<uint8_t>(((F[9] - 32) | 4) + 32);
    F[10] = static_cast<uint8_t>(Slots + 32);
    return F;
}

Bytes SendInitSaying(char WhatAmI)
{
    Bytes Field = SendInitField();
    // The quote is 32 + 2, the length of "U1".
    for (const char C : std::string("0___") + WhatAmI + "\"U1")
        Field.push_back(static_cast<uint8_t>(C));
    return Field;
}

} // namespace nuxkerm::testing
