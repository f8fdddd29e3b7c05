/*
 * Reads the speed a terminal already runs at, for standard input used as the line or a device that
 * is the program's own terminal; other paths give nothing. HandedOverSpeed picks the descriptor,
 * and SpeedOf turns its termios code into bits per second through the Speeds table.
 */
#include "host/handed_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "comm/device_kind.h"
#include "comm/line_name.h"

namespace nuxkerm::host {

namespace {

constexpr std::array<std::pair<speed_t, uint32_t>, 22> Speeds{{
    {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B500000, 500000},
    {B576000, 576000}, {B921600, 921600},
}};

std::optional<uint32_t> SpeedOf(int Fd)
{
    termios T{};
    if (::tcgetattr(Fd, &T) != 0)
        return std::nullopt;
    const speed_t Speed = cfgetospeed(&T);
    for (const auto &[Code, Bps] : Speeds)
        if (Code == Speed)
            return Bps;
    // A speed without a row in Speeds ends here, as if no line had been handed over.
    return std::nullopt;
}

} // namespace

std::optional<uint32_t> HandedOverSpeed(const std::string &Path)
{
    if (comm::line::KindOf(Path) == comm::line::Kind::Stdio)
        return ::isatty(STDIN_FILENO) == 1 ? SpeedOf(STDIN_FILENO) : std::nullopt;
    if (comm::line::KindOf(Path) != comm::line::Kind::Device)
        return std::nullopt;
    // O_NONBLOCK keeps the open from waiting for carrier; O_NOCTTY keeps it from giving the
    // process a new controlling terminal.
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0)
        return std::nullopt;
    const std::optional<uint32_t> Speed = comm::kind::IsOwnTerminal(Fd) ? SpeedOf(Fd) : std::nullopt;
    ::close(Fd);
    return Speed;
}

} // namespace nuxkerm::host
