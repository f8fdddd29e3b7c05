#include "kermit_command.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace nuxkerm::interop {

bool Installed(const char *Program)
{
    return ::system((std::string("command -v ") + Program + " >/dev/null 2>&1").c_str()) == 0;
}

namespace {

// A C-Kermit server flushes its input when it goes back to wait for the
// next command after a transaction; a client that starts the next one at
// once loses its first packet to that and waits out a timeout (8 s).
const std::string BetweenTransactions = "msleep 300";

void CheckName(const std::string &Name)
{
    if (Name.empty() || Name.find_first_of(",{}\r\n") != std::string::npos)
        throw std::invalid_argument("file name not usable in a peer's command line: '" + Name + "'");
}

// A command goes as it is (braces group its words); only what would end it
// cannot be in it.
void CheckCommand(const std::string &Command)
{
    if (Command.empty() || Command.find_first_of(",\r\n") != std::string::npos)
        throw std::invalid_argument("command not usable in a peer's command line: '" + Command + "'");
}

// Braces make a name with spaces one word to C-Kermit.
std::string CKermitWord(const std::string &Name)
{
    CheckName(Name);
    return "{" + Name + "}";
}

std::vector<std::string> CKermitSettings(const LineSettings &Line)
{
    std::vector<std::string> Set = {"set line " + Line.Device};
    if (Line.Speed != 0)
        Set.push_back("set speed " + std::to_string(Line.Speed));
    if (Line.AsItComes) {
        // A pseudo-terminal has no carrier; nothing else is changed.
        Set.insert(Set.end(), {"set carrier-watch off", "set flow none", "set protocol kermit {} {} {}"});
        if (!Line.PacketLog.empty())
            Set.push_back("log packets " + CKermitWord(Line.PacketLog.string()));
        return Set;
    }
    const std::string Length = std::to_string(Line.PacketLength);
    Set.insert(Set.end(), {
        // A pseudo-terminal has no carrier and no modem to wait for.
        "set carrier-watch off",
        "set flow none",
        Line.EvenParity ? "set parity even" : "set parity none",
        "set window " + std::to_string(Line.Window),
        "set streaming off",
        "set block-check " + std::to_string(Line.BlockCheck),
        "set receive packet-length " + Length,
        "set send packet-length " + Length,
        // By default C-Kermit leaves most control characters bare and packs
        // runs into repeat counts; this side does neither.
        "set prefixing all",
        "set repeat counts off",
        "set attributes off",
        "set file type binary",
        "set transfer mode manual",
        "set file collision overwrite",
        "set send pathnames off",
        "set receive pathnames off",
        // Otherwise a local SEND first types "kermit -ir" at the other end to
        // start a receiver there.
        "set protocol kermit {} {} {}",
    });
    if (!Line.PacketLog.empty())
        Set.push_back("log packets " + CKermitWord(Line.PacketLog.string()));
    return Set;
}

PeerCommand CKermit(const KermitJob &Job, const LineSettings &Line)
{
    std::vector<std::string> Commands = CKermitSettings(Line);
    auto NeedFiles = [&](const char *What) {
        if (Job.Files.empty())
            throw std::invalid_argument(std::string("C-Kermit ") + What + " needs file names");
    };
    switch (Job.Role) {
    case PeerRole::Receive: Commands.push_back("receive"); break;
    case PeerRole::Server: Commands.push_back("server"); break;
    case PeerRole::Send: {
        NeedFiles("send");
        // SEND with two names would take the second as the first one's
        // name on the other side.
        std::string Send = Job.Files.size() == 1 ? "send" : "msend";
        for (const auto &File : Job.Files) {
            Send += ' ';
            Send += CKermitWord(File);
        }
        Commands.push_back(Send);
        break;
    }
    case PeerRole::Get:
        NeedFiles("get");
        for (const auto &File : Job.Files) {
            if (&File != &Job.Files.front())
                Commands.push_back(BetweenTransactions);
            Commands.push_back("get " + CKermitWord(File));
        }
        break;
    case PeerRole::Finish: Commands.push_back("finish"); break;
    case PeerRole::Commands:
        for (const auto &Command : Job.Files) {
            CheckCommand(Command);
            Commands.push_back(Command);
        }
        break;
    }
    if (Job.ThenFinish && (Job.Role == PeerRole::Send || Job.Role == PeerRole::Get)) {
        Commands.push_back(BetweenTransactions);
        Commands.push_back("finish");
    }
    // C-Kermit's exit status tells whether its transfers succeeded.
    Commands.push_back("exit");

    std::string List;
    for (const auto &Command : Commands) {
        if (!List.empty())
            List += ", ";
        List += Command;
    }
    // -Y: no init file; -B: batch, never wait on a terminal.
    return PeerCommand{{"kermit", "-Y", "-B", "-C", List}, {}};
}

PeerCommand GKermit(const KermitJob &Job, const LineSettings &Line)
{
    if (Job.Role == PeerRole::Server || Job.Role == PeerRole::Finish || Job.Role == PeerRole::Commands ||
        Job.ThenFinish)
        throw std::invalid_argument("G-Kermit cannot serve or send FINISH");
    // -q quiet, -i binary, -P names as they are, -S no streaming, -w
    // overwrite; G-Kermit has no windows and picks its block check from what
    // the other side offers.
    std::vector<std::string> Argv = {"gkermit", "-q"};
    if (Line.GKermitText)
        Argv.push_back("-T");
    if (!Line.AsItComes)
        Argv.insert(Argv.end(), {"-i", "-P", "-S", "-w", "-e", std::to_string(Line.PacketLength)});
    if (Line.EvenParity) {
        Argv.push_back("-p");
        Argv.push_back("e");
    }
    switch (Job.Role) {
    case PeerRole::Receive: Argv.push_back("-r"); break;
    case PeerRole::Send:
        if (Job.Files.empty())
            throw std::invalid_argument("G-Kermit send needs file names");
        Argv.push_back("-s");
        for (const auto &File : Job.Files) {
            CheckName(File);
            Argv.push_back(File);
        }
        break;
    case PeerRole::Get:
        if (Job.Files.size() != 1)
            throw std::invalid_argument("G-Kermit gets one name at a time");
        CheckName(Job.Files.front());
        Argv.push_back("-g");
        Argv.push_back(Job.Files.front());
        break;
    default: break;
    }
    // G-Kermit's line is its standard input and output.
    return PeerCommand{Argv, Line.Device};
}

} // namespace

PeerCommand KermitCommand(const KermitJob &Job, const LineSettings &Line)
{
    if (Line.Device.empty())
        throw std::invalid_argument("KermitCommand: no line device");
    if (Line.BlockCheck < 1 || Line.BlockCheck > 3)
        throw std::invalid_argument("KermitCommand: no block check type " + std::to_string(Line.BlockCheck));
    return Job.Kind == PeerKind::CKermit ? CKermit(Job, Line) : GKermit(Job, Line);
}

} // namespace nuxkerm::interop
