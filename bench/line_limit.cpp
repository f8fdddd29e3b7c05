#include "line_limit.h"

namespace nuxkerm::bench {

namespace {

constexpr std::size_t NormalFraming = 6;  // SOH LEN SEQ TYPE CHECK CR
constexpr std::size_t LongFraming = 9;    // and LENX1 LENX2 HCHECK
constexpr std::size_t AckBytes = 6;       // an empty 'Y'
constexpr std::size_t NormalMaxData = 91; // LEN at most 94 = SEQ TYPE data CHECK

std::size_t EncodedLength(unsigned char Byte)
{
    unsigned char Low = Byte & 0x7f;
    return (Low < 32 || Low == 127 || Low == '#') ? 2 : 1;
}

void ClosePacket(WireCount &Count, std::size_t Field)
{
    ++Count.Packets;
    Count.DataChars += Field;
    Count.WireBytes += Field + (Field > NormalMaxData ? LongFraming : NormalFraming) + AckBytes;
}

} // namespace

WireCount CountDataPackets(std::string_view File, std::size_t MaxData)
{
    WireCount Count;
    if (MaxData < 2)
        return Count; // no field could hold a prefixed byte
    std::size_t Field = 0;
    for (char C : File) {
        std::size_t Length = EncodedLength(static_cast<unsigned char>(C));
        if (Field + Length > MaxData) {
            ClosePacket(Count, Field);
            Field = 0;
        }
        Field += Length;
    }
    if (Field > 0)
        ClosePacket(Count, Field);
    return Count;
}

double StopAndWaitLimit(std::string_view File, std::size_t MaxData, std::uint32_t BaudRate)
{
    WireCount Count = CountDataPackets(File, MaxData);
    if (Count.WireBytes == 0)
        return 0;
    double BytesPerSecond = BaudRate / 10.0;
    return static_cast<double>(File.size()) / static_cast<double>(Count.WireBytes) * BytesPerSecond;
}

} // namespace nuxkerm::bench
