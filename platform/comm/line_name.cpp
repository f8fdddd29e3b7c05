/*
 * Sorts a device name by its text alone and splits a "tcp:" name into host and port; nothing is
 * looked up or opened. ParseTcp settles the brackets and colons first, then has PortPart and
 * HostPart judge the two pieces. KindOf looks only at the prefix, so "tcp:" with a malformed rest
 * is still Kind::Tcp, and ParseTcp is what turns it down.
 */
#include "comm/line_name.h"

#include <algorithm>
#include <charconv>

namespace nuxkerm::comm::line {

namespace {

bool PortPart(std::string_view Port)
{
    if (Port.empty())
        return false;
    // All digits means a number: "0", "65536" and a value too big for unsigned fail here and are
    // not tried as service names.
    if (std::all_of(Port.begin(), Port.end(), [](char C) { return C >= '0' && C <= '9'; })) {
        unsigned Value = 0;
        const auto [End, Error] = std::from_chars(Port.data(), Port.data() + Port.size(), Value);
        return Error == std::errc() && End == Port.data() + Port.size() && Value >= 1 && Value <= 65535;
    }
    // A service name of /etc/services ("telnet"): letters, digits, '-'.
    return std::all_of(Port.begin(), Port.end(), [](char C) {
        return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-';
    });
}

bool HostPart(std::string_view Host)
{
    return !Host.empty() && std::none_of(Host.begin(), Host.end(), [](char C) {
        // Without the cast, bytes from 0x80 up would compare as negative where char is signed, and
        // be refused like control characters.
        return C == '/' || C == '[' || C == ']' || static_cast<unsigned char>(C) <= ' ';
    });
}

} // namespace

Kind KindOf(std::string_view Name)
{
    if (Name == StdioName)
        return Kind::Stdio;
    if (Name.starts_with(TcpPrefix))
        return Kind::Tcp;
    return Kind::Device;
}

std::optional<TcpAddress> ParseTcp(std::string_view Name)
{
    if (!Name.starts_with(TcpPrefix))
        return std::nullopt;
    std::string_view Rest = Name.substr(TcpPrefix.size());
    std::string_view Host;
    if (Rest.starts_with('[')) {
        const size_t Close = Rest.find(']');
        if (Close == std::string_view::npos || Close + 1 >= Rest.size() || Rest[Close + 1] != ':')
            return std::nullopt;
        // For "[::1]:23" Close is 4, so Host is "::1" and the port starts at index 6.
        Host = Rest.substr(1, Close - 1);
        Rest = Rest.substr(Close + 2);
        if (Host.find(':') == std::string_view::npos)
            return std::nullopt; // brackets are for IPv6 addresses only
    } else {
        const size_t Colon = Rest.rfind(':');
        if (Colon == std::string_view::npos)
            return std::nullopt;
        Host = Rest.substr(0, Colon);
        Rest = Rest.substr(Colon + 1);
        if (Host.find(':') != std::string_view::npos)
            return std::nullopt; // an IPv6 address needs its brackets
    }
    if (!PortPart(Rest))
        return std::nullopt;
    // An IPv6 address has colons, which HostPart allows.
    if (!HostPart(Host))
        return std::nullopt;
    return TcpAddress{std::string(Host), std::string(Rest)};
}

} // namespace nuxkerm::comm::line
