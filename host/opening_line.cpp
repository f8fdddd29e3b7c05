/*
 * Words the lines that name the command, the device and its settings, and decides separately
 * whether they may be said. OpeningLines only formats, and SayOpening weighs the chosen face
 * against where standard error leads; printing is left to the caller.
 */
#include "host/opening_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "files/name_text.h"

namespace nuxkerm::host {

namespace {

std::string_view FlowText(Flow F)
{
    switch (F) {
    case Flow::None: return "none";
    case Flow::XonXoff: return "xonxoff";
    case Flow::RtsCts: return "rtscts";
    }
    return "none";
}

// Standard error and the device are one terminal ("-" is standard input
// and output, the line handed over).
bool StderrIsDevice(const std::string &Device)
{
    struct stat Err {};
    if (::fstat(STDERR_FILENO, &Err) != 0 || !S_ISCHR(Err.st_mode))
        return false;
    struct stat Line {};
    const int Got = Device == "-" ? ::fstat(STDIN_FILENO, &Line) : ::stat(Device.c_str(), &Line);
    // st_rdev identifies the device rather than the path, and stat follows links, so a symlink to
    // the terminal still matches. If the lookup fails, the two count as different and the lines
    // are said.
    return Got == 0 && S_ISCHR(Line.st_mode) && Line.st_rdev == Err.st_rdev;
}

} // namespace

// The line goes by its Linux device; the port's name means nothing there.
std::vector<std::string> OpeningLines(Command C, std::string_view, const std::string &Device, const LineOptions &Line)
{
    const std::string StopBits(StopBitsName(Line.StopBits));
    std::vector<std::string> Lines = {
        CommandName(C) + " on " + files::EscapeForTerminal(Device) + ": " + std::to_string(Line.Baud) + " bps, " +
        std::to_string(Line.DataBits) + " data bits, parity " + std::string(ParityName(Line.Parity)) + ", " +
        StopBits + (StopBits == "1" ? " stop bit" : " stop bits") + ", flow " + std::string(FlowText(Line.Flow))};
    if (C == Command::Server)
        Lines.push_back("serving the current directory; waiting for the peer (its FINISH or BYE ends the server, "
                        "Ctrl-C here stops it)");
    return Lines;
}

bool SayOpening(const Options &O, const std::string &Device)
{
    const char *Variable = std::getenv("NUXKERM_FACE");
    // The option wins over the variable: --face auto speaks even under NUXKERM_FACE=none. An unset
    // variable becomes empty text, which is not "none".
    const std::string Face = O.Face ? *O.Face : (Variable != nullptr ? Variable : "");
    return Face != "none" && !StderrIsDevice(Device);
}

} // namespace nuxkerm::host
