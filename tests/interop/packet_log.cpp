/*
 * Turns C-Kermit packet log lines into records and decodes the data field of a Send-Init. Lines go
 * one by one from the log reader to the line parser, whose data string a caller can hand to the
 * field decoder and then to the one-line describer. Text that is not a packet gives nullopt and is
 * passed over, and fields beyond the end of the data keep their defaults.
 */
#include "packet_log.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace nuxkerm::interop {

namespace {

// Going through unsigned char keeps bytes above 127 positive. A blank gives 0 and '~' gives 94; a
// control character gives a negative number.
int Unchar(char C)
{
    return static_cast<unsigned char>(C) - 32;
}

} // namespace

std::optional<LoggedPacket> ParsePacketLogLine(std::string_view Line)
{
    // "s-" or "r-", two numbers each followed by '-', then "^A".
    if (Line.size() < 2 || (Line[0] != 's' && Line[0] != 'r') || Line[1] != '-')
        return std::nullopt;
    LoggedPacket Packet;
    Packet.Sent = Line[0] == 's';
    std::size_t SeqEnd = Line.find('-', 2);
    if (SeqEnd == std::string_view::npos)
        return std::nullopt;
    // The first "^A" after the sequence number starts the packet; the retry count between them is
    // not checked.
    std::size_t Mark = Line.find("^A", SeqEnd);
    if (Mark == std::string_view::npos)
        return std::nullopt;
    Packet.Seq = 0;
    for (char C : Line.substr(2, SeqEnd - 2)) {
        if (C < '0' || C > '9')
            return std::nullopt;
        Packet.Seq = Packet.Seq * 10 + (C - '0');
    }
    std::string_view Body = Line.substr(Mark + 2);
    while (!Body.empty() && (Body.back() == '\r' || Body.back() == '\n'))
        Body.remove_suffix(1);
    // LEN, SEQ and TYPE must be there, as Body[0] and Body[2] are read next.
    if (Body.size() < 3)
        return std::nullopt;
    Packet.Type = Body[2];
    int Len = Unchar(Body[0]);
    // A normal packet's LEN counts SEQ, TYPE, data and a one-character check:
    // the block check of Send-Init exchanges and of this side's transfers.
    if (Len >= 3 && static_cast<std::size_t>(Len) + 1 <= Body.size())
        Packet.Data = std::string(Body.substr(3, static_cast<std::size_t>(Len) - 3));
    return Packet;
}

std::vector<LoggedPacket> ReadPacketLog(const std::filesystem::path &Path)
{
    std::vector<LoggedPacket> Packets;
    // A log that cannot be opened gives an empty list, not an error.
    std::ifstream In(Path, std::ios::binary);
    std::string Line;
    while (std::getline(In, Line)) {
        if (auto Packet = ParsePacketLogLine(Line))
            Packets.push_back(*Packet);
    }
    return Packets;
}

SendInitFields ParseSendInit(std::string_view Data)
{
    SendInitFields F;
    auto At = [&](std::size_t I) -> std::optional<char> {
        if (I < Data.size())
            return Data[I];
        return std::nullopt;
    };
    if (auto C = At(0)) F.MaxLen = Unchar(*C);
    if (auto C = At(1)) F.Timeout = Unchar(*C);
    if (auto C = At(2)) F.PadCount = Unchar(*C);
    if (auto C = At(3)) F.PadChar = static_cast<unsigned char>(*C) ^ 64;
    if (auto C = At(4)) F.Eol = Unchar(*C);
    if (auto C = At(5)) F.CtlQuote = *C;
    if (auto C = At(6)) F.BinQuote = *C;
    if (auto C = At(7)) F.CheckType = *C;
    if (auto C = At(8)) F.RepeatPrefix = *C;
    // The low bit of each CAPAS byte says whether another follows, so the later fields have no
    // fixed place. With the single byte 'R' (82 - 32 = 0x32, low bit clear) the window is at 10
    // and the long length at 11 and 12: '*' and 'G' give 10 * 95 + 39 = 989.
    std::size_t I = 9;
    while (auto C = At(I)) {
        F.Capas.push_back(Unchar(*C));
        ++I;
        if ((Unchar(*C) & 1) == 0)
            break;
    }
    if (auto C = At(I)) F.Window = Unchar(*C);
    auto X1 = At(I + 1), X2 = At(I + 2);
    if (X1 && X2)
        F.LongMaxLen = Unchar(*X1) * 95 + Unchar(*X2);
    return F;
}

std::string DescribeSendInit(const SendInitFields &F)
{
    std::ostringstream Out;
    Out << "MAXL=" << F.MaxLen << " TIME=" << F.Timeout << " NPAD=" << F.PadCount << " PADC=" << F.PadChar
        << " EOL=" << F.Eol << " QCTL='" << F.CtlQuote << "' QBIN='" << F.BinQuote << "' CHKT='" << F.CheckType
        << "' REPT='" << F.RepeatPrefix << "' CAPAS=";
    for (std::size_t I = 0; I < F.Capas.size(); ++I) {
        char Hex[8];
        std::snprintf(Hex, sizeof Hex, "%s0x%02x", I ? "," : "", F.Capas[I]);
        Out << Hex;
    }
    Out << " WINDO=" << F.Window << " MAXLX=" << F.LongMaxLen;
    return Out.str();
}

} // namespace nuxkerm::interop
