#include "kermit/control_prefix.h"

#include "kermit/frame.h"

namespace nuxkerm {

namespace {

constexpr bool IsControl(unsigned B) { return (B & 127) < 32 || (B & 127) == 127; }

// The control characters that stay prefixed under a window, each with its
// 8-bit twin: a line or a device that drops the 8th bit (a terminal server
// in 7-bit mode, a receiver with parity on) turns the twin into the same
// character.
//  0 NUL          dropped by terminal servers and modems, and the usual pad
//  1 SOH          the packet mark: a bare one starts a new packet at the peer
//  3 Ctrl-C       interrupts a peer whose line is a terminal; a few in a row
//                 cancel a Kermit receiver
//  4 Ctrl-D       end of input of a terminal line
// 10 LF, 13 CR    line ends that terminals and line disciplines turn into
//                 each other; CR ends a packet
// 14 SO, 15 SI    switch terminals and terminal servers to another
//                 character set
// 16 DLE          the escape of modems and of some terminal servers
// 17 XON, 19 XOFF software flow control, anywhere on the way
// 21 Ctrl-U       erases the line of a terminal
// 24 CAN          cancels a transfer in other protocols, and an escape
//                 sequence in terminals
// 25 Ctrl-Y       delayed suspend of a terminal line
// 26 Ctrl-Z       suspends a terminal's program; the end of a file to DOS
// 28 Ctrl-\       the quit signal of a terminal line; Kermit's escape
//                 back from a terminal session
// 29 Ctrl-]       telnet's escape
// 30 Ctrl-^       the escape of terminal servers (Ctrl-Shift-6)
// 127 DEL         a terminal's erase or interrupt, the pad character of old
//                 lines; its twin 255 is telnet's IAC
constexpr uint8_t kKeptPrefixed[] = {0, 1, 3, 4, 10, 13, 14, 15, 16, 17, 19, 21, 24, 25, 26, 28, 29, 30, 127};

} // namespace

std::optional<TPrefixing> PrefixingByName(std::string_view Name)
{
    if (Name == "cautious")
        return TPrefixing::Cautious;
    if (Name == "all")
        return TPrefixing::All;
    return std::nullopt;
}

TControlPrefix::TControlPrefix()
{
    for (unsigned B = 0; B < FPrefixed.size(); ++B)
        FPrefixed[B] = IsControl(B);
}

void TControlPrefix::Keep(uint8_t C)
{
    if (!IsControl(C))
        return;
    FPrefixed[C & 127] = true;
    FPrefixed[C | 128] = true;
}

TControlPrefix TControlPrefix::Cautious(const TLineControls &Line)
{
    TControlPrefix P;
    P.FPrefixed.fill(false);
    for (const uint8_t C : kKeptPrefixed)
        P.Keep(C);
    // What this line's settings make unsafe besides: printable ones among
    // them are no control characters and are never prefixed.
    P.Keep(frame::kMark);
    for (const uint8_t C : {Line.OwnEol, Line.PeerEol, Line.OwnPad, Line.PeerPad})
        P.Keep(C);
    for (const std::optional<uint8_t> &C : {Line.Xon, Line.Xoff})
        if (C)
            P.Keep(*C);
    return P;
}

} // namespace nuxkerm
