/*
 * Turns five fields of a DCB into option text, in a fixed order. Each is checked before it is
 * named; one that has no name adds a sentence to Unnamed instead, and the rest still go to Line.
 */
#include "host/settings_text.h"

#include <cstdio>

#include "host/options.h"
#include "host/ports.h"
#include "host/speeds.h"

namespace nuxkerm::host {

namespace {

std::string Hex(unsigned Value)
{
    char Text[16];
    std::snprintf(Text, sizeof Text, "0x%x", Value);
    return Text;
}

} // namespace

SettingsText FormatSettings(const DCB &D)
{
    SettingsText T;
    const auto Add = [&T](std::string_view Option, std::string_view Value) {
        if (!T.Line.empty())
            T.Line += ' ';
        T.Line.append(Option).append(" ").append(Value);
    };

    if (const auto P = PortById(D.Id))
        Add("--port", Info(*P).Name);
    else
        T.Unnamed.push_back("the settings name no port (Id " + Hex(D.Id) + ")");

    // A rate code comes out as its speed: 0xFF81 gives "--baud 115200".
    if (const auto Bps = SpeedOfField(D.BaudRate))
        Add("--baud", std::to_string(*Bps));
    else
        T.Unnamed.push_back("the settings name no speed this program runs (BaudRate " + Hex(D.BaudRate) + ")");

    // The field is unsigned, so only the upper bound needs a test; 5 would otherwise be printed as
    // "?".
    if (D.Parity <= SPACEPARITY)
        Add("--parity", ParityName(static_cast<Parity>(D.Parity)));
    else
        T.Unnamed.push_back("the settings name no parity (Parity " + std::to_string(D.Parity) + ")");

    if (D.ByteSize >= 5 && D.ByteSize <= 8)
        Add("--data-bits", std::to_string(D.ByteSize));
    else
        T.Unnamed.push_back("the settings name no character size (ByteSize " + std::to_string(D.ByteSize) + ")");

    // The code is not the count: 0 prints 1, and 1 prints 1.5.
    if (D.StopBits <= TWOSTOPBITS)
        Add("--stop-bits", StopBitsName(static_cast<StopBits>(D.StopBits)));
    else
        T.Unnamed.push_back("the settings name no stop bits (StopBits " + std::to_string(D.StopBits) + ")");
    return T;
}

} // namespace nuxkerm::host
