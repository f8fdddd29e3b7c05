#include "packet_trace.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "engine_end.h"

namespace nuxkerm::faults {

namespace {

constexpr char kMark = 1;

uint8_t Unchar(char C) { return static_cast<uint8_t>(static_cast<uint8_t>(C) - 32); }

char Check(std::string_view Bytes)
{
    uint8_t S = 0;
    for (char C : Bytes)
        S = static_cast<uint8_t>(S + static_cast<uint8_t>(C));
    return static_cast<char>(((S + ((S & 192) >> 6)) & 63) + 32);
}

// The three characters of the CRC check over Bytes.
std::string Crc(std::string_view Bytes)
{
    unsigned C = 0;
    for (char B : Bytes) {
        C ^= static_cast<uint8_t>(B);
        for (int Bit = 0; Bit < 8; ++Bit)
            C = (C & 1) ? (C >> 1) ^ 0x8408u : C >> 1;
    }
    return {static_cast<char>(((C >> 12) & 15) + 32), static_cast<char>(((C >> 6) & 63) + 32),
            static_cast<char>((C & 63) + 32)};
}

// True when P (from LEN on) holds the check of the given length right
// behind DataAt + DataLen characters.
bool CheckRight(std::string_view P, std::size_t Covered, std::size_t CheckLen)
{
    if (P.size() < Covered + CheckLen)
        return false;
    return CheckLen == 3 ? Crc(P.substr(0, Covered)) == P.substr(Covered, 3) : Check(P.substr(0, Covered)) == P[Covered];
}

// Packet types a dispatcher of ours takes whatever their number.
bool TakenAnyNumber(char Type) { return std::string_view("SGYNIRE").find(Type) != std::string_view::npos; }

} // namespace

namespace {

// The checks a frame may close with, both ends asking for the CRC: the
// packets that start a transaction go with the sum, and so do the replies
// numbered 0 that answer them (the Send-Init's ACK, a command's answer), a
// NAK of a packet read with the sum, and an 'E' of an end that has reset;
// every other packet goes with the CRC. Such a reply is tried under the CRC
// first, since the last of its characters passes for the sum of a shorter
// field one time in 64.
std::vector<std::size_t> ChecksOf(char Type, uint8_t Seq)
{
    if (std::string_view("SIRG").find(Type) != std::string_view::npos)
        return {1};
    if (std::string_view("NE").find(Type) != std::string_view::npos || (Seq == 0 && Type == 'Y'))
        return {3, 1};
    return {3};
}

} // namespace

std::optional<TracedPacket> ParseFrame(std::string_view Frame)
{
    const std::size_t Mark = Frame.find(kMark);
    if (Mark == std::string_view::npos)
        return std::nullopt;
    const std::string_view P = Frame.substr(Mark + 1); // from LEN on
    if (P.size() < 4)
        return std::nullopt;
    TracedPacket T;
    T.Seq = Unchar(P[1]);
    T.Type = P[2];
    const uint8_t Len = Unchar(P[0]);
    std::size_t DataAt = 3, Counted = 0; // Counted: the data and the check
    if (Len == 0) {
        if (P.size() < 6 || Check(P.substr(0, 5)) != P[5])
            return std::nullopt;
        DataAt = 6;
        Counted = Unchar(P[3]) * 95u + Unchar(P[4]);
    } else {
        Counted = Len >= 2 ? Len - 2u : 0u;
    }
    for (std::size_t CheckLen : ChecksOf(T.Type, T.Seq)) {
        if (Counted < CheckLen)
            continue;
        const std::size_t DataLen = Counted - CheckLen;
        if (CheckRight(P, DataAt + DataLen, CheckLen)) {
            T.Data = std::string(P.substr(DataAt, DataLen));
            return T;
        }
    }
    return std::nullopt;
}

void TraceEnd(EngineEnd &End, EndTrace &Trace)
{
    auto PreviousFrame = End.OnFrame;
    End.OnFrame = [&Trace, PreviousFrame](const uint8_t *Frame, uint16_t Len) {
        if (auto T = ParseFrame(std::string_view(reinterpret_cast<const char *>(Frame), Len)))
            Trace.Sent.insert(*T);
        if (PreviousFrame)
            PreviousFrame(Frame, Len);
    };
    auto PreviousPacket = End.K.OnPacket;
    End.K.OnPacket = [&Trace, PreviousPacket](TKermit *K, uint8_t Seq, char Type, const uint8_t *Data,
                                              uint16_t Len) {
        // Raised before the dispatcher's acceptance test, which it mirrors.
        if (TakenAnyNumber(Type) || Seq == K->ExpectSeq)
            Trace.Taken.push_back({Seq, Type, std::string(reinterpret_cast<const char *>(Data), Len)});
        if (PreviousPacket)
            PreviousPacket(K, Seq, Type, Data, Len);
    };
}

EndTrace TraceFromCKermitLog(const std::filesystem::path &Log)
{
    std::ifstream In(Log, std::ios::binary);
    const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    // "r-06-03-^A..." : direction, number, retry count, the packet with its
    // MARK shown as "^A".
    struct Line {
        bool Sent;
        std::optional<TracedPacket> Packet;
    };
    std::vector<Line> Lines;
    std::size_t At = 0;
    while (At < Text.size()) {
        std::size_t End = Text.find('\n', At);
        if (End == std::string::npos)
            End = Text.size();
        const std::string_view L(Text.data() + At, End - At);
        At = End + 1;
        if (L.size() < 10 || (L[0] != 'r' && L[0] != 's') || L.substr(8, 2) != "^A")
            continue;
        std::string Frame(1, kMark);
        Frame += L.substr(10);
        Lines.push_back({L[0] == 's', ParseFrame(Frame)});
    }
    EndTrace Trace;
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        if (!Lines[I].Packet)
            continue;
        if (Lines[I].Sent) {
            Trace.Sent.insert(*Lines[I].Packet);
            continue;
        }
        // An 'E' ends C-Kermit's part whatever its number, with no answer.
        if (Lines[I].Packet->Type == 'E') {
            Trace.Taken.push_back(*Lines[I].Packet);
            continue;
        }
        for (std::size_t J = I + 1; J < Lines.size(); ++J) {
            if (!Lines[J].Sent || !Lines[J].Packet)
                continue;
            const uint8_t Seq = Lines[I].Packet->Seq, Next = Lines[J].Packet->Seq;
            if (Next == Seq || Next == (Seq + 1) % 64)
                Trace.Taken.push_back(*Lines[I].Packet);
            break;
        }
    }
    return Trace;
}

std::string NeverSent(const EndTrace &Receiver, const EndTrace &Sender)
{
    std::string Text;
    for (const TracedPacket &T : Receiver.Taken)
        if (!Sender.Sent.count(T)) {
            if (!Text.empty())
                Text += ' ';
            Text += T.Type;
            Text += std::to_string(T.Seq);
        }
    return Text;
}

} // namespace nuxkerm::faults
