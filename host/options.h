// The command line: what the user asked for, read without side effects.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/ports.h"
#include "nuxkerm.h"

namespace nuxkerm::host {

enum class Command { Send, Server, Settings, Receive, Get };

// Values as the DCB stores them.
enum class Parity : uint8_t { None = NOPARITY, Odd = ODDPARITY, Even = EVENPARITY, Mark = MARKPARITY, Space = SPACEPARITY };
enum class StopBits : uint8_t { One = ONESTOPBIT, OneAndHalf = ONE5STOPBITS, Two = TWOSTOPBITS };
enum class Flow { None, XonXoff, RtsCts };

// The line settings the options describe; the DCB is built from these.
struct LineOptions {
    host::Port Port = Port::Com1;
    uint32_t Baud = 9600;
    host::Parity Parity = Parity::None;
    uint8_t DataBits = 8;
    host::StopBits StopBits = StopBits::One;
    host::Flow Flow = Flow::None;

    bool operator==(const LineOptions &) const = default;
};

struct Options {
    host::Command Command = Command::Send;
    LineOptions Line;
    bool BaudGiven = false; // --baud named; else a line handed over keeps its speed
    std::optional<std::string> Device;
    bool PortNamed = false; // --port was given

    std::optional<NUXKERM_WINDOW> Parent;
    std::optional<std::string> Library;
    bool NoFinish = false;
    // How transfers show themselves; they cross to the library as the
    // variables NUXKERM_GIVE_UP, NUXKERM_LOG and NUXKERM_FACE.
    std::optional<uint32_t> GiveUp;
    std::optional<std::string> Log;
    std::optional<std::string> Face; // terminal, plain or none; --quiet is none
    // What a received file's taken name gets, and whether hidden names may
    // be made: NUXKERM_COLLISION and NUXKERM_HIDDEN.
    std::optional<std::string> Collision;
    bool Hidden = false;
    // Which control characters of the files sent go prefixed under a
    // window: NUXKERM_PREFIXING.
    std::optional<std::string> Prefixing;
    std::vector<std::string> Files; // send: the files; get: the names asked for

    bool operator==(const Options &) const = default;
};

enum class InfoRequest { Help, Version };

// A one-line message, without the program's name in front.
struct UsageError {
    std::string Message;
};

using ParseResult = std::variant<Options, InfoRequest, UsageError>;

// Reads the arguments after the program's name. Options may stand before or
// after the command, as --name VALUE or --name=VALUE, or in their short
// form as -l VALUE; a repeated option takes its last value; "--" ends the
// options. The short commands of C-Kermit and G-Kermit (-s, -r, -g, -x)
// stand for the command.
ParseResult ParseOptions(std::span<const std::string_view> Args);

// The text of --help, made from the manual (host/manual.txt).
std::string UsageText();

// Every option the command line takes, --help and --version among them: the
// manual must describe exactly these.
std::vector<std::string_view> OptionNames();

// The option-syntax names of the settings, for the settings command's output.
std::string_view ParityName(Parity P);
std::string CommandName(Command C); // "send", "receive", ...
std::string_view StopBitsName(StopBits S);

} // namespace nuxkerm::host
