// The dialogs of the shared library: the shared object nuxkerm-dialogs.so
// in the folder nuxkerm/ beside the library's own file, wherever that is
// (a build tree or an installation), loaded once and kept.
#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "forms/dialogs.h"
#include "library/dialogs.h"

namespace nuxkerm::library {

namespace {

// The folder of the file this code was loaded from.
std::string OwnFolder()
{
    Dl_info Info{};
    if (::dladdr(reinterpret_cast<const void *>(&OwnFolder), &Info) == 0 || Info.dli_fname == nullptr)
        throw std::runtime_error("the dialogs cannot be found: the library does not know its own file");
    const std::string File = Info.dli_fname;
    const std::size_t Slash = File.rfind('/');
    return Slash == std::string::npos ? std::string(".") : File.substr(0, Slash);
}

} // namespace

forms::TDialogs &FindDialogs()
{
    const std::string Path = OwnFolder() + "/nuxkerm/nuxkerm-dialogs.so";
    void *Handle = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Handle == nullptr) {
        const char *Why = ::dlerror();
        throw std::runtime_error("the dialogs cannot be loaded: " + std::string(Why != nullptr ? Why : Path));
    }
    const auto Entry = reinterpret_cast<forms::TDialogsEntry>(::dlsym(Handle, forms::kDialogsEntryName));
    forms::TDialogs *Made = Entry != nullptr ? Entry() : nullptr;
    if (Made == nullptr)
        throw std::runtime_error("the dialogs cannot be loaded: " + Path + " has no " + forms::kDialogsEntryName);
    return *Made;
}

} // namespace nuxkerm::library
