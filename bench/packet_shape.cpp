#include "packet_shape.h"

#include <algorithm>

namespace nuxkerm::bench {

namespace {

constexpr std::size_t SendInitCheckField = 7; // CHKT, after MAXL TIME NPAD PADC EOL QCTL QBIN

int Unchar(char C)
{
    return static_cast<unsigned char>(C) - 32;
}

struct LoggedFrame {
    char Type = 0;
    std::size_t FieldAndCheck = 0;  // data and block check, as LEN or LENX counts them
    std::string_view NormalData;    // a normal packet's data field (its check is of type 1)
};

// The packet of one log line, without its SOH and CR.
std::optional<LoggedFrame> ParseLine(std::string_view Line)
{
    if (Line.size() < 2 || (Line[0] != 's' && Line[0] != 'r') || Line[1] != '-')
        return std::nullopt;
    const std::size_t Mark = Line.find("^A", 2);
    if (Mark == std::string_view::npos)
        return std::nullopt;
    std::string_view Body = Line.substr(Mark + 2);
    while (!Body.empty() && (Body.back() == '\r' || Body.back() == '\n'))
        Body.remove_suffix(1);
    if (Body.size() < 3)
        return std::nullopt;
    LoggedFrame Frame;
    Frame.Type = Body[2];
    const int Len = Unchar(Body[0]);
    if (Len == 0) {
        // Long: LENX1 LENX2 HCHECK follow TYPE.
        if (Body.size() < 6)
            return std::nullopt;
        Frame.FieldAndCheck = static_cast<std::size_t>(Unchar(Body[3]) * 95 + Unchar(Body[4]));
        if (6 + Frame.FieldAndCheck > Body.size())
            return std::nullopt;
        return Frame;
    }
    // LEN counts SEQ TYPE data CHECK and the line holds LEN characters after it.
    if (Len < 3 || static_cast<std::size_t>(Len) + 1 > Body.size())
        return std::nullopt;
    Frame.FieldAndCheck = static_cast<std::size_t>(Len) - 2;
    Frame.NormalData = Body.substr(3, static_cast<std::size_t>(Len) - 3);
    return Frame;
}

char CheckField(std::string_view SendInitData)
{
    return SendInitData.size() > SendInitCheckField ? SendInitData[SendInitCheckField] : '1';
}

// Both sides must name the same type; any disagreement, or a type other
// than 1, 2 or 3, leaves the one-character check.
std::size_t AgreedCheckLength(char Offered, char Answered)
{
    if (Offered != Answered || Offered < '1' || Offered > '3')
        return 1;
    return static_cast<std::size_t>(Offered - '0');
}

} // namespace

std::optional<PacketShape> PacketShapeFromLog(std::string_view Log)
{
    std::optional<char> Offered, Answered;
    std::size_t LargestFieldAndCheck = 0;
    while (!Log.empty()) {
        const std::size_t End = std::min(Log.find('\n'), Log.size());
        const auto Frame = ParseLine(Log.substr(0, End));
        Log.remove_prefix(std::min(End + 1, Log.size()));
        if (!Frame)
            continue;
        if (Frame->Type == 'S' && !Offered)
            Offered = CheckField(Frame->NormalData);
        else if (Frame->Type == 'Y' && Offered && !Answered)
            Answered = CheckField(Frame->NormalData);
        else if (Frame->Type == 'D')
            LargestFieldAndCheck = std::max(LargestFieldAndCheck, Frame->FieldAndCheck);
    }
    if (!Offered || !Answered)
        return std::nullopt;
    PacketShape Shape;
    Shape.CheckLength = AgreedCheckLength(*Offered, *Answered);
    if (LargestFieldAndCheck <= Shape.CheckLength)
        return std::nullopt;
    Shape.MaxData = LargestFieldAndCheck - Shape.CheckLength;
    return Shape;
}

} // namespace nuxkerm::bench
