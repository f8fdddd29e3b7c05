// Kermit frames as pure functions: one built from its fields, and one parsed
// back from the bytes that begin with its MARK, each under the block check
// it is given. Nothing here knows of a port, a queue or a transfer: TKermit's
// SendPacket puts what BuildFrame makes on the line, and its ReadPacket
// gathers bytes from the receive queue until ParseFrame has a verdict.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kermit/chars.h"
#include "kermit/check.h"

namespace nuxkerm::frame {

inline constexpr uint8_t kMark = 1; // Ctrl-A, the first byte of every frame
inline constexpr uint8_t kCR = 13;  // the end of line that starts dispatch
// The largest value an ordinary frame's LEN can carry: LEN counts SEQ,
// TYPE, the data field and the check.
inline constexpr uint8_t kMaxLen = 94;
inline constexpr uint8_t kSeqAndType = 2;
// LENX1, LENX2 and HCHECK: the extended-length header at the front of a
// long frame's data field.
inline constexpr uint16_t kLongHeader = 3;
// MARK, LEN, SEQ, TYPE and EOL around the data field and its check.
inline constexpr uint16_t kOverhead = 5;
// MARK and the header of a long frame, the most that comes before its field.
inline constexpr uint16_t kMaxHead = 1 + 3 + kLongHeader;

// The longest data field an ordinary frame carries under the check.
constexpr uint16_t MaxShortField(uint8_t Check) { return kMaxLen - kSeqAndType - CheckLength(Check); }

// The packets that start a transaction go with the one-character check
// whatever the last transaction agreed: a Send-Init repeated because its
// acknowledgement was lost, or the next command to a server, must be
// understood by a side that still holds the old agreement. A REGET ('J')
// is a request like a GET, which a server refuses.
constexpr bool StartsTransaction(char Type)
{
    return Type == 'S' || Type == 'I' || Type == 'R' || Type == 'J' || Type == 'G' || Type == 'C' || Type == 'K';
}

// The check a received frame of the given type is read with, InForce being
// the one the transaction agreed on.
constexpr uint8_t ReadCheck(char Type, uint8_t InForce) { return StartsTransaction(Type) ? kCheckSum : InForce; }

// How the peer wants its frames: the pad run ahead of MARK and the end of
// line after the check.
struct TLineForm {
    uint8_t PadCount = 0;
    uint8_t PadChar = 0;
    uint8_t Eol = kCR;
};

// Writes the frame of one packet into Out, Capacity bytes, and returns its
// length. A field of more than MaxShortField(Check) bytes goes as a long
// frame and must start with its extended-length header (WriteLongHeader).
// Callers keep Len within an outgoing field; should it or the pad run not
// fit, the field is cut and the pad run shortened rather than Out overrun.
uint16_t BuildFrame(const TLineForm &Form, uint8_t Check, uint8_t Seq, char Type, const uint8_t *Data,
                    uint16_t Len, uint8_t *Out, std::size_t Capacity);

// The extended-length header of a long frame carrying DataLen data bytes
// under Check, written to Out[0..kLongHeader): its length counts the data
// and the block check, its own check covers LEN, SEQ, TYPE and the length.
void WriteLongHeader(uint8_t Check, uint8_t Seq, char Type, uint16_t DataLen, uint8_t *Out);

enum class TVerdict : uint8_t {
    Incomplete, // more bytes are needed: at least Need in all
    BadHeader,  // a long frame's header check fails, or the length passes the bound
    BadCheck,   // the frame is whole and its block check fails
    Good,
};

struct TParsed {
    TVerdict Verdict = TVerdict::Incomplete;
    // Incomplete: the bytes needed from MARK on before the next verdict.
    // BadCheck and Good: the frame's length from MARK to its check.
    std::size_t Need = 0;
    uint8_t Seq = 0;      // unchar(SEQ), not reduced modulo 64
    char Type = 0;
    uint16_t Offset = 0;  // where the data field starts in the bytes
    uint16_t Len = 0;     // the data field's length, header of a long frame left out
};

// Judges the N bytes at Frame, Frame[0] being its MARK in any form: the
// header is judged as soon as it is there (a long frame's header check
// before the length it guards is trusted), the block check once the frame
// is whole. Fields longer than MaxField are refused. Every byte after MARK
// counts with all 8 bits. Nothing at or past Frame[N] is read.
TParsed ParseFrame(const uint8_t *Frame, std::size_t N, uint8_t InForce, uint16_t MaxField);

} // namespace nuxkerm::frame
