#include "host/exports.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace nuxkerm::host {

namespace {

// The run-time name (the soname): the unversioned libnuxkerm.so is only the
// link-time name, and a system may have the library without it.
constexpr const char *LibraryFile = "libnuxkerm.so." NUXKERM_SOVERSION;

// Where the library stands relative to the program: first as installed
// (bin/ to the configured library directory, lib/x86_64-linux-gnu/ on
// Debian), then as in the build tree (bin/ and lib/). Both are relative to
// the program's real path, so an installed program never loads a build
// tree's library.
std::string BesideTheProgram()
{
    std::error_code Error;
    const std::filesystem::path Program = std::filesystem::canonical("/proc/self/exe", Error);
    if (Error)
        return {};
    for (const char *Dir : {NUXKERM_LIBDIR_FROM_BINDIR, "../lib"}) {
        const std::filesystem::path Candidate = (Program.parent_path() / Dir / LibraryFile).lexically_normal();
        if (std::filesystem::exists(Candidate, Error))
            return Candidate.string();
    }
    return {};
}

template <class Fn>
void Resolve(void *Handle, const char *Name, Fn &Into)
{
    Into = reinterpret_cast<Fn>(::dlsym(Handle, Name));
}

bool Has(const Exports &E, std::string_view Name)
{
    if (Name == "WEP")
        return E.Wep != nullptr;
    if (Name == "COMMSETTINGS")
        return E.CommSettings != nullptr;
    if (Name == "KERMSETCOMM")
        return E.KermSetComm != nullptr;
    if (Name == "KERMSERVER")
        return E.KermServer != nullptr;
    if (Name == "KERMSENDFILE")
        return E.KermSendFile != nullptr;
    if (Name == "KERMSENDDONE")
        return E.KermSendDone != nullptr;
    if (Name == "KERMSETPARENTWND")
        return E.KermSetParentWnd != nullptr;
    if (Name == "nuxkerm_last_result")
        return E.LastResult != nullptr;
    if (Name == "nuxkerm_set_face")
        return E.SetFace != nullptr;
    if (Name == "nuxkerm_set_give_up")
        return E.SetGiveUp != nullptr;
    if (Name == "nuxkerm_set_log")
        return E.SetLog != nullptr;
    if (Name == "nuxkerm_set_device")
        return E.SetDevice != nullptr;
    if (Name == "nuxkerm_set_collision")
        return E.SetCollision != nullptr;
    if (Name == "nuxkerm_set_hidden")
        return E.SetHidden != nullptr;
    if (Name == "nuxkerm_set_prefixing")
        return E.SetPrefixing != nullptr;
    if (Name == "nuxkerm_receive")
        return E.Receive != nullptr;
    if (Name == "nuxkerm_get")
        return E.Get != nullptr;
    return false;
}

} // namespace

std::variant<Exports, LoadError> LoadExports(const std::optional<std::string> &Path)
{
    Exports E;
    E.Library = Path ? *Path : BesideTheProgram();
    // A name without a slash would send dlopen to the linker's search path
    // instead of the file the user named.
    if (Path && Path->find('/') == std::string::npos)
        E.Library = "./" + *Path;
    if (E.Library.empty())
        E.Library = LibraryFile;
    // Lazy, as the dynamic linker starts a program linked with the library:
    // a function of the library or of what it loads is bound on its first
    // call. Binding every one of them at once cost more than the rest of
    // a short transfer's start; the exports themselves are looked up below
    // either way, and a library without one of them is refused.
    void *Handle = ::dlopen(E.Library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (Handle == nullptr) {
        const char *Why = ::dlerror();
        return LoadError{"cannot load " + E.Library + ": " + (Why != nullptr ? Why : "unknown error")};
    }
    Resolve(Handle, "WEP", E.Wep);
    Resolve(Handle, "COMMSETTINGS", E.CommSettings);
    Resolve(Handle, "KERMSETCOMM", E.KermSetComm);
    Resolve(Handle, "KERMSERVER", E.KermServer);
    Resolve(Handle, "nuxkerm_receive", E.Receive);
    Resolve(Handle, "nuxkerm_get", E.Get);
    Resolve(Handle, "KERMSENDFILE", E.KermSendFile);
    Resolve(Handle, "KERMSENDDONE", E.KermSendDone);
    Resolve(Handle, "KERMSETPARENTWND", E.KermSetParentWnd);
    Resolve(Handle, "nuxkerm_batch_begin", E.BatchBegin);
    Resolve(Handle, "nuxkerm_batch_active", E.BatchActive);
    Resolve(Handle, "nuxkerm_batch_end", E.BatchEnd);
    Resolve(Handle, "nuxkerm_last_result", E.LastResult);
    Resolve(Handle, "nuxkerm_set_face", E.SetFace);
    Resolve(Handle, "nuxkerm_set_give_up", E.SetGiveUp);
    Resolve(Handle, "nuxkerm_set_log", E.SetLog);
    Resolve(Handle, "nuxkerm_set_device", E.SetDevice);
    Resolve(Handle, "nuxkerm_set_collision", E.SetCollision);
    Resolve(Handle, "nuxkerm_set_hidden", E.SetHidden);
    Resolve(Handle, "nuxkerm_set_prefixing", E.SetPrefixing);
    return E;
}

std::vector<std::string_view> MissingExports(const Exports &E, std::span<const std::string_view> Needed)
{
    std::vector<std::string_view> Missing;
    for (const std::string_view Name : Needed)
        if (!Has(E, Name))
            Missing.push_back(Name);
    return Missing;
}

} // namespace nuxkerm::host
