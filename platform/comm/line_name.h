// What a device name stands for. Besides the path of a terminal or printer
// device, a port may be given as "-", the program's standard input and
// output (a terminal, a pipe pair or a socket, as a terminal program's
// external-protocol hook or socat hands them over), or as "tcp:HOST:PORT",
// a raw TCP connection (a serial line on the network: ser2net's raw mode,
// a console server). Shared by the driver and the host program's look
// ahead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuxkerm::comm::line {

enum class Kind { Device, Stdio, Tcp };

inline constexpr std::string_view StdioName = "-";
inline constexpr std::string_view TcpPrefix = "tcp:";

// HOST is a name, an IPv4 address or an IPv6 address in brackets
// ("[::1]"); PORT a number from 1 to 65535 or a service name.
struct TcpAddress {
    std::string Host; // without the brackets
    std::string Port;

    bool operator==(const TcpAddress &) const = default;
};

// The kind of line Name stands for.
Kind KindOf(std::string_view Name);

// The address of a "tcp:" name; nothing when it is not of the form
// tcp:HOST:PORT.
std::optional<TcpAddress> ParseTcp(std::string_view Name);

} // namespace nuxkerm::comm::line
