// Signals: while a transfer runs the library turns SIGINT, SIGTERM and
// SIGHUP into its Abort, so the program leaves them at their default: the
// stopped transfer comes back as a failed call and the program exits 1, the
// port closed and its UUCP lock file removed by the library. Outside a
// transfer they end the program at once; the kernel then releases the
// port's flock and the lock file stays behind, stale, for the next opener
// to remove.
#include "host/commands.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "files/name_text.h"
#include "host/dcb_builder.h"
#include "host/device_check.h"
#include "host/display.h"
#include "host/exports.h"
#include "host/file_check.h"
#include "host/handed_line.h"
#include "host/opening_line.h"
#include "host/settings_text.h"

namespace nuxkerm::host {

namespace {

constexpr std::string_view Me = "nuxkerm: ";

// A path as printed to the terminal: control characters and bytes that are
// no UTF-8 in it are shown escaped, never sent to the terminal as they are.
std::string Shown(std::string_view Path) { return files::EscapeForTerminal(Path); }

// The device behind the port: --device, else what the environment or the
// default puts there, as the library finds it.
std::string DeviceOf(const Options &O) { return O.Device ? *O.Device : DevicePath(O.Line.Port); }

bool DeviceUsable(const Options &O, std::ostream &Err)
{
    const PortInfo &Port = Info(O.Line.Port);
    const std::string Path = DeviceOf(O);
    const DeviceCheck Check = CheckDevice(Path, Port.Parallel);
    if (Check.Problem == DeviceProblem::None)
        return true;
    Err << Me << Shown(Path) << ": " << Describe(Check, Port.Parallel) << '\n';
    return false;
}

// The library with every export the command calls, or nothing after saying
// what is wrong.
std::optional<Exports> LoadFor(const Options &O, std::vector<std::string_view> Needed, std::ostream &Err)
{
    if (O.Parent)
        Needed.push_back("KERMSETPARENTWND");
    auto Loaded = LoadExports(O.Library);
    if (const auto *Error = std::get_if<LoadError>(&Loaded)) {
        Err << Me << Shown(Error->Message) << '\n';
        return std::nullopt;
    }
    Exports &E = std::get<Exports>(Loaded);
    const auto Missing = MissingExports(E, Needed);
    if (!Missing.empty()) {
        Err << Me << Shown(E.Library) << " has no ";
        for (size_t I = 0; I < Missing.size(); ++I)
            Err << (I == 0 ? "" : ", ") << Missing[I];
        Err << '\n';
        return std::nullopt;
    }
    if (O.Parent)
        E.KermSetParentWnd(*O.Parent);
    return E;
}

// The extensions every transfer command needs beside its exports: the
// settings go to the library through them, and the result comes back.
constexpr std::string_view TransferExtensions[] = {"nuxkerm_last_result", "nuxkerm_set_face", "nuxkerm_set_give_up",
                                                   "nuxkerm_set_log", "nuxkerm_set_device", "nuxkerm_set_collision",
                                                   "nuxkerm_set_hidden", "nuxkerm_set_prefixing"};

// How the library's last transfer call went. No result is no success.
bool LastCallDone(const Exports &E) { return E.LastResult(nullptr, 0) == NUXKERM_RESULT_DONE; }

// The transfers' settings, for the library to use from the next transfer
// on; what the user did not give is left to the environment, which the
// library reads. The options were checked against the same bounds.
bool PassTransferSettings(const Options &O, const Exports &E, std::ostream &Err)
{
    bool Taken = true;
    if (O.Device)
        Taken = E.SetDevice(std::string(Info(O.Line.Port).Name).c_str(), O.Device->c_str()) == 1;
    if (O.GiveUp)
        Taken = E.SetGiveUp(static_cast<long>(*O.GiveUp)) == 1 && Taken;
    if (O.Face)
        Taken = E.SetFace(O.Face->c_str()) == 1 && Taken;
    if (O.Log)
        Taken = E.SetLog(O.Log->c_str()) == 1 && Taken;
    if (O.Collision)
        Taken = E.SetCollision(O.Collision->c_str()) == 1 && Taken;
    if (O.Hidden)
        Taken = E.SetHidden(1) == 1 && Taken;
    if (O.Prefixing)
        Taken = E.SetPrefixing(O.Prefixing->c_str()) == 1 && Taken;
    if (!Taken)
        Err << Me << Shown(E.Library) << " did not take the settings\n";
    return Taken;
}

std::vector<std::string_view> WithExtensions(std::vector<std::string_view> Needed)
{
    Needed.insert(Needed.end(), std::begin(TransferExtensions), std::end(TransferExtensions));
    return Needed;
}

// The line settings for a transfer: a line handed over already set up
// keeps its speed unless --baud names one.
LineOptions LineFor(const Options &O)
{
    LineOptions Line = O.Line;
    if (!O.BaudGiven)
        if (const auto Speed = HandedOverSpeed(DeviceOf(O)))
            Line.Baud = *Speed;
    return Line;
}

// The opening lines, once the line's settings are known and before the
// library opens the port.
void SayOpening(const Options &O, const LineOptions &Line, std::ostream &Err)
{
    const std::string Device = DeviceOf(O);
    if (!SayOpening(O, Device))
        return;
    for (const std::string &Text : OpeningLines(O.Command, Info(O.Line.Port).Name, Device, Line))
        Err << Me << Text << '\n';
    Err << std::flush;
}

bool FileSendable(const std::string &Path, std::ostream &Err)
{
    const FileCheck Check = CheckFile(Path);
    if (Check.Problem == FileProblem::None)
        return true;
    Err << Me << Shown(Path) << ": " << Describe(Check) << '\n';
    return false;
}

// Every file is looked at before the line is touched, so that a mistyped
// name is reported at once and the others still go out; and again just
// before it is sent, because the library reports a file gone in the
// meantime as sent.
int Send(const Options &O, std::ostream &Err)
{
    bool AllSent = true;
    std::vector<std::string> Sendable;
    for (const std::string &File : O.Files) {
        if (FileSendable(File, Err))
            Sendable.push_back(File);
        else
            AllSent = false;
    }
    if (Sendable.empty() || !DeviceUsable(O, Err))
        return ExitFailed;
    std::vector<std::string_view> Needed{"KERMSETCOMM", "KERMSENDFILE"};
    if (!O.NoFinish)
        Needed.push_back("KERMSENDDONE");
    const auto E = LoadFor(O, WithExtensions(Needed), Err);
    if (!E || !PassTransferSettings(O, *E, Err))
        return ExitFailed;

    const LineOptions Line = LineFor(O);
    SayOpening(O, Line, Err);
    const DCB Settings = BuildDcb(Line);
    E->KermSetComm(&Settings);
    // All files go in one transaction when the library offers batches, so
    // that a receiver that is no server takes every one of them.
    const bool Batch = E->BatchBegin != nullptr && E->BatchActive != nullptr && E->BatchEnd != nullptr;
    if (Batch)
        E->BatchBegin();
    for (size_t I = 0; I < Sendable.size(); ++I) {
        if (!FileSendable(Sendable[I], Err)) {
            AllSent = false;
            continue;
        }
        if (E->KermSendFile(Sendable[I].c_str()) == 0) {
            AllSent = false;
            // A file passed over in a batch that goes on: the next one.
            if (Batch && E->BatchActive() != 0) {
                Err << Me << Shown(Sendable[I]) << ": not sent\n";
                continue;
            }
            // Abort in the dialog (or the peer starting a transfer of its
            // own) stops the whole series, not just this file.
            Err << Me << Shown(Sendable[I]) << ": transfer stopped";
            if (const size_t Left = Sendable.size() - I - 1; Left > 0)
                Err << "; " << Left << (Left == 1 ? " file" : " files") << " not sent";
            Err << '\n';
            break;
        }
    }
    if (Batch && E->BatchEnd() == 0)
        AllSent = false;
    // Without KERMSENDDONE the library keeps its dialog and its port until
    // the process ends, which is at once: the port is closed then.
    if (!O.NoFinish) {
        E->KermSendDone();
        AllSent = AllSent && LastCallDone(*E);
    }
    return AllSent ? ExitDone : ExitFailed;
}

// The library with the transfer settings and the line's settings handed to
// it, for a command that receives; nothing after saying what is wrong.
std::optional<Exports> ReceivingLine(const Options &O, std::string_view Export, std::ostream &Err)
{
    if (!DeviceUsable(O, Err))
        return std::nullopt;
    auto E = LoadFor(O, WithExtensions({"KERMSETCOMM", Export}), Err);
    if (!E || !PassTransferSettings(O, *E, Err))
        return std::nullopt;
    const LineOptions Line = LineFor(O);
    SayOpening(O, Line, Err);
    const DCB Settings = BuildDcb(Line);
    E->KermSetComm(&Settings);
    return E;
}

int Serve(const Options &O, std::ostream &Err)
{
    const auto E = ReceivingLine(O, "KERMSERVER", Err);
    if (!E)
        return ExitFailed;
    E->KermServer();
    // Every file that arrived, and the peer's FINISH or BYE, or not done.
    return LastCallDone(*E) ? ExitDone : ExitFailed;
}

// A plain receiver: one sender's transaction, in the current directory.
int Receive(const Options &O, std::ostream &Err)
{
    const auto E = ReceivingLine(O, "nuxkerm_receive", Err);
    if (!E)
        return ExitFailed;
    return E->Receive() == 1 ? ExitDone : ExitFailed;
}

// One GET per name, each a transaction of its own; a name the server
// refuses (the library reports its words) does not keep the others back.
int Get(const Options &O, std::ostream &Err)
{
    const auto E = ReceivingLine(O, "nuxkerm_get", Err);
    if (!E)
        return ExitFailed;
    bool AllArrived = true;
    for (const std::string &Name : O.Files)
        AllArrived = E->Get(Name.c_str()) == 1 && AllArrived;
    return AllArrived ? ExitDone : ExitFailed;
}

// The dialog tries the ports itself and lists those that open, so the
// device is not looked at here.
int EditSettings(const Options &O, std::ostream &Out, std::ostream &Err)
{
    if (!HasDisplay()) {
        Err << Me << "settings needs a display (DISPLAY or WAYLAND_DISPLAY, and QT_QPA_PLATFORM not offscreen)\n";
        return ExitUsage;
    }
    const auto E = LoadFor(O, {"COMMSETTINGS"}, Err);
    if (!E)
        return ExitFailed;
    // The dialog tries the port on the device the user named.
    if (O.Device && E->SetDevice != nullptr)
        E->SetDevice(std::string(Info(O.Line.Port).Name).c_str(), O.Device->c_str());
    DCB Settings = BuildDcb(O.Line);
    E->CommSettings(&Settings);
    const SettingsText Text = FormatSettings(Settings);
    Out << Text.Line << '\n' << std::flush;
    for (const std::string &Field : Text.Unnamed)
        Err << Me << Field << '\n';
    return Text.Unnamed.empty() ? ExitDone : ExitFailed;
}

} // namespace

int RunCommand(const Options &O, std::ostream &Out, std::ostream &Err)
{
    // The line is named, never guessed: by -l/--device, --port, or the
    // port's variable. The settings dialog offers every port itself.
    const char *Configured = std::getenv(Info(O.Line.Port).EnvVar);
    if (O.Command != Command::Settings && !O.Device && !O.PortNamed && (Configured == nullptr || *Configured == '\0')) {
        Err << Me << "no line given: name its device with -l DEVICE (--device), e.g. -l /dev/ttyUSB0\n"
            << "Usage: nuxkerm send|receive|server|get -l DEVICE [OPTIONS] [FILE|NAME...]\n"
            << "Try 'nuxkerm --help'.\n";
        return ExitUsage;
    }
    switch (O.Command) {
    case Command::Send:
        return Send(O, Err);
    case Command::Server:
        return Serve(O, Err);
    case Command::Settings:
        return EditSettings(O, Out, Err);
    case Command::Receive:
        return Receive(O, Err);
    case Command::Get:
        return Get(O, Err);
    }
    return ExitFailed;
}

} // namespace nuxkerm::host
