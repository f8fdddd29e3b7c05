// Which bytes of an outgoing data field go behind the control prefix.
//
// Every control character (0..31, 127, their 8-bit twins 128..159, and 255)
// is prefixed for a peer that has not negotiated sliding windows: it sees the
// bytes it always has. A peer that has is a Kermit of the kind that takes
// bare control characters in a data field, and gets most of them bare, so a
// binary file takes fewer bytes on the line; the few that a line, a device on
// the way or the peer's own terminal handling may act on stay prefixed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nuxkerm {

// How far control characters are prefixed once a window is agreed.
enum class TPrefixing : uint8_t {
    Cautious, // all but those known to pass any line unharmed
    All,      // every control character, as without windows
};

// "cautious" or "all".
std::optional<TPrefixing> PrefixingByName(std::string_view Name);

// What of the line and of the two Send-Inits makes a character unsafe bare.
struct TLineControls {
    // The end-of-packet characters both sides asked for, and the pad
    // characters: a receiver acts on them wherever they come.
    uint8_t OwnEol = 13;
    uint8_t PeerEol = 13;
    uint8_t OwnPad = 0;
    uint8_t PeerPad = 0;
    // The characters of XON/XOFF flow control, when the port uses it.
    std::optional<uint8_t> Xon;
    std::optional<uint8_t> Xoff;
};

class TControlPrefix {
public:
    // Every control character prefixed.
    TControlPrefix();
    // Only those that stay prefixed under Cautious (see control_prefix.cpp).
    static TControlPrefix Cautious(const TLineControls &Line);

    // Whether B (a byte with all 8 bits, or the low 7 bits of one behind the
    // 8th-bit prefix) goes behind the control prefix.
    bool operator()(uint8_t B) const { return FPrefixed[B]; }

private:
    // Prefixes C together with its twin of the other 8th bit.
    void Keep(uint8_t C);
    std::array<bool, 256> FPrefixed{};
};

} // namespace nuxkerm
