/*
 * Makes a uniquely named directory for a test's files and deletes it with the object, unless it is
 * to be kept.
 */
#include "scratch_dir.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace nuxkerm::interop {

ScratchDir::ScratchDir(const std::string &Prefix)
{
    const char *Tmp = std::getenv("TMPDIR");
    std::string Template = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/" + Prefix + "-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> Name(Template.begin(), Template.end());
    Name.push_back('\0');
    if (::mkdtemp(Name.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + Template);
    FPath = Name.data();
    const char *KeepAll = std::getenv("NUXKERM_KEEP_SCRATCH");
    // Unset, empty or "0" means delete; any other value, even "no", keeps.
    FKeep = KeepAll && *KeepAll && std::string(KeepAll) != "0";
}

ScratchDir::~ScratchDir()
{
    if (!FKeep) {
        // With an error code, a failed removal doesn't throw from the destructor.
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
}

std::filesystem::path ScratchDir::Sub(const std::string &Name) const
{
    auto Dir = FPath / Name;
    // A directory that already exists is no error.
    std::filesystem::create_directories(Dir);
    return Dir;
}

} // namespace nuxkerm::interop
