// nuxkerm-engine-tool: our Kermit engine on a line of its own, with no
// dialog and no library around it, for the interop tests and the benchmark.
//
//   nuxkerm-engine-tool --device PATH [--baud N] [--parity none|even|odd]
//                       [--data-bits 7|8] [--timeout S] send [--finish] FILE...
//   nuxkerm-engine-tool --device PATH [line options] [--timeout S] serve
//
// send: one SendFile per file, in order, then Finish with --finish. serve:
// ServerMode on, until the peer's FINISH closes the transfer; files arrive
// in the current directory.
//
// Exit status: 0 every file went out (send) or the peer said FINISH (serve);
// 1 a SendFile returned 0 or a file could not be read; 2 bad usage or a line
// that cannot be opened or set up; 3 the --timeout ran out.
#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "app/pump.h"
#include "files/files.h"
#include "kermit/kermit.h"
#include "nuxkerm.h"
#include "serial/serivo.h"

namespace nuxkerm::tool {
namespace {

enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2, ExitTimedOut = 3 };

enum class Mode { Send, Serve };

struct ToolOptions {
    std::string Device;
    uint32_t Baud = 38400;
    uint8_t Parity = NOPARITY;
    uint8_t DataBits = 8;
    int TimeoutSeconds = 0; // 0: none
    Mode Job = Mode::Send;
    bool Finish = false;
    std::vector<std::string> Files;
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr const char *Usage =
    "usage: nuxkerm-engine-tool --device PATH [--baud N] [--parity none|even|odd]\n"
    "                           [--data-bits 7|8] [--timeout S] send [--finish] FILE...\n"
    "       nuxkerm-engine-tool --device PATH [line options] [--timeout S] serve\n";

int ParseNumber(const std::string &Option, const std::string &Text)
{
    std::size_t End = 0;
    int Value = 0;
    try {
        Value = std::stoi(Text, &End);
    } catch (const std::exception &) {
        End = 0;
    }
    if (End == 0 || End != Text.size() || Value < 0)
        throw UsageError(Option + ": not a number: '" + Text + "'");
    return Value;
}

uint8_t ParseParity(const std::string &Text)
{
    if (Text == "none")
        return NOPARITY;
    if (Text == "even")
        return EVENPARITY;
    if (Text == "odd")
        return ODDPARITY;
    throw UsageError("--parity: none, even or odd, not '" + Text + "'");
}

// The DCB's BaudRate field is 16 bits: plain speeds up to 57600, the
// library's own codes above.
uint16_t BaudField(uint32_t Baud)
{
    switch (Baud) {
    case 115200: return NUXKERM_CBR_115200;
    case 230400: return NUXKERM_CBR_230400;
    case 460800: return NUXKERM_CBR_460800;
    case 921600: return NUXKERM_CBR_921600;
    default: break;
    }
    if (Baud == 0 || Baud > 57600)
        throw UsageError("--baud: no such speed " + std::to_string(Baud));
    return static_cast<uint16_t>(Baud);
}

ToolOptions ParseToolOptions(int Argc, char **Argv)
{
    ToolOptions O;
    int I = 1;
    auto Value = [&](const std::string &Option) -> std::string {
        if (I + 1 >= Argc)
            throw UsageError(Option + " needs a value");
        return Argv[++I];
    };
    std::optional<Mode> Job;
    for (; I < Argc && !Job; ++I) {
        const std::string Arg = Argv[I];
        if (Arg == "--device")
            O.Device = Value(Arg);
        else if (Arg == "--baud")
            O.Baud = static_cast<uint32_t>(ParseNumber(Arg, Value(Arg)));
        else if (Arg == "--parity")
            O.Parity = ParseParity(Value(Arg));
        else if (Arg == "--data-bits") {
            const int Bits = ParseNumber(Arg, Value(Arg));
            if (Bits != 7 && Bits != 8)
                throw UsageError("--data-bits: 7 or 8");
            O.DataBits = static_cast<uint8_t>(Bits);
        } else if (Arg == "--timeout")
            O.TimeoutSeconds = ParseNumber(Arg, Value(Arg));
        else if (Arg == "send")
            Job = Mode::Send;
        else if (Arg == "serve")
            Job = Mode::Serve;
        else
            throw UsageError("unknown option '" + Arg + "'");
    }
    if (!Job)
        throw UsageError("send or serve?");
    O.Job = *Job;
    for (; I < Argc; ++I) {
        const std::string Arg = Argv[I];
        if (O.Job == Mode::Send && Arg == "--finish" && O.Files.empty())
            O.Finish = true;
        else if (O.Job == Mode::Send)
            O.Files.push_back(Arg);
        else
            throw UsageError("serve takes no arguments");
    }
    if (O.Device.empty())
        throw UsageError("--device is required");
    if (O.Job == Mode::Send && O.Files.empty())
        throw UsageError("send needs at least one file");
    BaudField(O.Baud); // refused here rather than once the line is open
    return O;
}

DCB LineDcb(const ToolOptions &O)
{
    DCB D{};
    D.Id = 0; // COM1, which NUXKERM_COM1 points at the device
    D.BaudRate = BaudField(O.Baud);
    D.ByteSize = O.DataBits;
    D.Parity = O.Parity;
    D.StopBits = ONESTOPBIT;
    D.Flags = DCB_FBINARY;
    return D;
}

// The port is closed before the engine goes, whatever way the run ends.
struct OpenLine {
    TSerivo Port;
    ~OpenLine() { Port.Close(); }
};

// The hard limit on a run: when it passes, the transfer is aborted like the
// Abort button would, which ends every wait of the engine. Should the engine
// then not come back (a pause, a write that blocks), the alarm ends the
// process a little later all the same.
class RunLimit {
public:
    RunLimit(TKermit &Kermit, int Seconds)
    {
        if (Seconds <= 0)
            return;
        FTimer.setSingleShot(true);
        QObject::connect(&FTimer, &QTimer::timeout, [this, &Kermit] {
            FExpired = true;
            Kermit.Abort();
        });
        FTimer.start(Seconds * 1000);
        std::signal(SIGALRM, [](int) { ::_exit(ExitTimedOut); });
        ::alarm(static_cast<unsigned>(Seconds) + kBackstopSeconds);
    }
    ~RunLimit() { ::alarm(0); }
    RunLimit(const RunLimit &) = delete;
    RunLimit &operator=(const RunLimit &) = delete;

    bool Expired() const { return FExpired; }

private:
    // Longer than the engine's own pauses (1000 ms) and a timeout of 5 s.
    static constexpr unsigned kBackstopSeconds = 10;
    QTimer FTimer;
    bool FExpired = false;
};

int RunSend(TKermit &Kermit, const RunLimit &Limit, const ToolOptions &O)
{
    for (const auto &File : O.Files) {
        bool Sent = false;
        try {
            Sent = Kermit.SendFile(File);
        } catch (const files::FileError &E) {
            std::fprintf(stderr, "nuxkerm-engine-tool: %s\n", E.what());
            return ExitFailed;
        }
        if (Limit.Expired())
            return ExitTimedOut;
        if (!Sent) {
            std::fprintf(stderr, "nuxkerm-engine-tool: %s was not sent\n", File.c_str());
            return ExitFailed;
        }
    }
    if (O.Finish)
        Kermit.Finish();
    return Limit.Expired() ? ExitTimedOut : ExitOk;
}

int RunServe(TKermit &Kermit, const RunLimit &Limit)
{
    bool Closed = false;
    Kermit.OnClose = [&Closed](TKermit *) { Closed = true; };
    Kermit.ServerMode = true;
    // As a modal dialog waits: the pump runs the port's notifications, and
    // the handlers do the rest. A handler's file error is reported and the
    // server goes on, as it does at any event boundary.
    while (!Closed)
        app::ProcessMessages();
    return Limit.Expired() ? ExitTimedOut : ExitOk;
}

// The driver takes devices that are no terminal as printers. Any such device
// here is a mistake, and one that always reads as ready (/dev/null) would
// keep the engine's wait busy for ever. The look is kept open until the
// driver has closed the line, so that it is never the last close of the
// device, which would drop DTR on a real serial port.
class TerminalLook {
public:
    explicit TerminalLook(const std::string &Path)
        : FFd(::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~TerminalLook()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TerminalLook(const TerminalLook &) = delete;
    TerminalLook &operator=(const TerminalLook &) = delete;

    bool IsTerminal() const { return FFd >= 0 && ::isatty(FFd) == 1; }

private:
    int FFd;
};

int Run(const ToolOptions &O)
{
    const TerminalLook Look(O.Device);
    if (!Look.IsTerminal()) {
        std::fprintf(stderr, "nuxkerm-engine-tool: %s is no terminal line\n", O.Device.c_str());
        return ExitUsage;
    }
    const DCB Settings = LineDcb(O);
    ::setenv("NUXKERM_COM1", O.Device.c_str(), 1);
    OpenLine Line;
    Line.Port.SetDCB(Settings);
    if (!Line.Port.IsOpen()) {
        std::fprintf(stderr, "nuxkerm-engine-tool: cannot open %s\n", O.Device.c_str());
        return ExitUsage;
    }
    // SetDCB keeps no result; applying the held settings again tells.
    if (!Line.Port.ApplyState()) {
        std::fprintf(stderr, "nuxkerm-engine-tool: %s refuses the line settings\n", O.Device.c_str());
        return ExitUsage;
    }
    TKermit Kermit;
    Kermit.AttachComm(&Line.Port);
    const RunLimit Limit(Kermit, O.TimeoutSeconds);
    const int Result = O.Job == Mode::Send ? RunSend(Kermit, Limit, O) : RunServe(Kermit, Limit);
    Line.Port.Close();
    return Result;
}

} // namespace
} // namespace nuxkerm::tool

int main(int Argc, char **Argv)
{
    using namespace nuxkerm::tool;
    ToolOptions Options;
    try {
        Options = ParseToolOptions(Argc, Argv);
    } catch (const UsageError &E) {
        std::fprintf(stderr, "nuxkerm-engine-tool: %s\n%s", E.what(), Usage);
        return ExitUsage;
    }
    QCoreApplication App(Argc, Argv);
    try {
        return Run(Options);
    } catch (const std::exception &E) {
        std::fprintf(stderr, "nuxkerm-engine-tool: %s\n", E.what());
        return ExitFailed;
    }
}
