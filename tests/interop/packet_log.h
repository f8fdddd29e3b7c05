// C-Kermit's packet log ("log packets FILE"), read back to see what a peer
// said in its Send-Init and what it answered to ours.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuxkerm::interop {

struct LoggedPacket {
    bool Sent = false; // false: received
    int Seq = -1;
    char Type = 0;
    std::string Data;  // the data field of a normal packet; empty for long ones
};

// Lines look like "s-03-00-^A*#Dhello#J2": direction, sequence, retry count,
// then the packet with SOH shown as "^A". Lines that are not packets are
// skipped.
std::vector<LoggedPacket> ReadPacketLog(const std::filesystem::path &Path);
std::optional<LoggedPacket> ParsePacketLogLine(std::string_view Line);

// The fields of a Send-Init data field. Fields the packet leaves out stay
// absent (0 or a blank).
struct SendInitFields {
    int MaxLen = 0;
    int Timeout = 0;
    int PadCount = 0;
    int PadChar = 0;
    int Eol = 0;
    char CtlQuote = ' ';
    char BinQuote = ' ';
    char CheckType = ' ';
    char RepeatPrefix = ' ';
    std::vector<int> Capas;   // each byte after unchar, continuation bit included
    int Window = 0;
    int LongMaxLen = 0;       // MAXLX1 * 95 + MAXLX2, located after the last CAPAS byte
};

SendInitFields ParseSendInit(std::string_view Data);
// One line, e.g. "MAXL=94 TIME=15 ... QBIN='&' CAPAS=0x32 WINDO=1 MAXLX=989".
std::string DescribeSendInit(const SendInitFields &Fields);

} // namespace nuxkerm::interop
