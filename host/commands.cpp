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
#include "host/settings_text.h"

namespace nuxkerm::host {

namespace {

constexpr std::string_view Me = "nuxkerm: ";

// A path as printed to the terminal: control characters and bytes that are
// no UTF-8 in it are shown escaped, never sent to the terminal as they are.
std::string Shown(std::string_view Path) { return files::EscapeForTerminal(Path); }

bool DeviceUsable(const LineOptions &Line, std::ostream &Err)
{
    const PortInfo &Port = Info(Line.Port);
    const std::string Path = DevicePath(Line.Port);
    const DeviceCheck Check = CheckDevice(Path, Port.Parallel);
    if (Check.Problem == DeviceProblem::None)
        return true;
    Err << Me << Port.Name << " (" << Shown(Path) << "): " << Describe(Check, Port.Parallel) << '\n';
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

// How the library's last transfer call went, as it tells it in
// NUXKERM_RESULT. A library that does not tell is taken at its word.
bool LastCallDone()
{
    const char *Result = std::getenv("NUXKERM_RESULT");
    return Result == nullptr || std::string_view(Result) == "done";
}

// The transfers' settings for the library, which reads them from the
// environment when a transfer starts.
void PassTransferSettings(const Options &O)
{
    ::unsetenv("NUXKERM_RESULT");
    if (O.GiveUp)
        ::setenv("NUXKERM_GIVE_UP", std::to_string(*O.GiveUp).c_str(), 1);
    if (O.Face)
        ::setenv("NUXKERM_FACE", O.Face->c_str(), 1);
    if (O.Collision)
        ::setenv("NUXKERM_COLLISION", O.Collision->c_str(), 1);
    if (O.Hidden)
        ::setenv("NUXKERM_HIDDEN", "1", 1);
    // Absolute: the server's Change Dir moves the current directory.
    if (O.Log) {
        std::error_code Error;
        const std::filesystem::path Path = std::filesystem::absolute(*O.Log, Error);
        ::setenv("NUXKERM_LOG", Error ? O.Log->c_str() : Path.c_str(), 1);
    }
}

// The line settings for a transfer: a line handed over already set up
// keeps its speed unless --baud names one.
LineOptions LineFor(const Options &O)
{
    LineOptions Line = O.Line;
    if (!O.BaudGiven)
        if (const auto Speed = HandedOverSpeed(DevicePath(Line.Port)))
            Line.Baud = *Speed;
    return Line;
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
    if (Sendable.empty() || !DeviceUsable(O.Line, Err))
        return ExitFailed;
    std::vector<std::string_view> Needed{"KERMSETCOMM", "KERMSENDFILE"};
    if (!O.NoFinish)
        Needed.push_back("KERMSENDDONE");
    const auto E = LoadFor(O, Needed, Err);
    if (!E)
        return ExitFailed;

    const DCB Settings = BuildDcb(LineFor(O));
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
        AllSent = AllSent && LastCallDone();
    }
    return AllSent ? ExitDone : ExitFailed;
}

int Serve(const Options &O, std::ostream &Err)
{
    if (!DeviceUsable(O.Line, Err))
        return ExitFailed;
    const auto E = LoadFor(O, {"KERMSETCOMM", "KERMSERVER"}, Err);
    if (!E)
        return ExitFailed;
    const DCB Settings = BuildDcb(LineFor(O));
    E->KermSetComm(&Settings);
    E->KermServer();
    // Every file that arrived, and the peer's FINISH, or not done.
    return LastCallDone() ? ExitDone : ExitFailed;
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
    // The library looks the device up when it opens the port; set before it
    // is loaded, the path holds for everything it does in this run.
    if (O.Device)
        ::setenv(Info(O.Line.Port).EnvVar, O.Device->c_str(), 1);
    PassTransferSettings(O);
    switch (O.Command) {
    case Command::Send:
        return Send(O, Err);
    case Command::Server:
        return Serve(O, Err);
    case Command::Settings:
        return EditSettings(O, Out, Err);
    }
    return ExitFailed;
}

} // namespace nuxkerm::host
