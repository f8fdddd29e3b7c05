#include "line_limit.h"

namespace nuxkerm::bench {

namespace {

constexpr std::size_t NormalFraming = 5; // SOH LEN SEQ TYPE CR, and the check
constexpr std::size_t LongFraming = 8;   // and LENX1 LENX2 HCHECK
constexpr std::size_t AckFraming = 5;    // an empty 'Y': SOH LEN SEQ TYPE CR, and the check
constexpr std::size_t MaxNormalLen = 94; // LEN counts SEQ TYPE data CHECK

std::size_t EncodedLength(unsigned char Byte)
{
    unsigned char Low = Byte & 0x7f;
    return (Low < 32 || Low == 127 || Low == '#') ? 2 : 1;
}

void ClosePacket(WireCount &Count, std::size_t Field, const PacketShape &Shape)
{
    const bool Normal = Field + 2 + Shape.CheckLength <= MaxNormalLen;
    ++Count.Packets;
    Count.DataChars += Field;
    Count.WireBytes += Field + (Normal ? NormalFraming : LongFraming) + Shape.CheckLength + AckFraming +
                       Shape.CheckLength;
}

} // namespace

std::uint64_t EncodedSize(std::string_view File)
{
    std::uint64_t Size = 0;
    for (char C : File)
        Size += EncodedLength(static_cast<unsigned char>(C));
    return Size;
}

WireCount CountDataPackets(std::string_view File, const PacketShape &Shape)
{
    WireCount Count;
    if (Shape.MaxData < 2)
        return Count; // no field could hold a prefixed byte
    std::size_t Field = 0;
    for (char C : File) {
        std::size_t Length = EncodedLength(static_cast<unsigned char>(C));
        if (Field + Length > Shape.MaxData) {
            ClosePacket(Count, Field, Shape);
            Field = 0;
        }
        Field += Length;
    }
    if (Field > 0)
        ClosePacket(Count, Field, Shape);
    return Count;
}

double StopAndWaitLimit(std::string_view File, const PacketShape &Shape, std::uint32_t BaudRate)
{
    WireCount Count = CountDataPackets(File, Shape);
    if (Count.WireBytes == 0)
        return 0;
    double BytesPerSecond = BaudRate / 10.0;
    return static_cast<double>(File.size()) / static_cast<double>(Count.WireBytes) * BytesPerSecond;
}

} // namespace nuxkerm::bench
