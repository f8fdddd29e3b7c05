/*
 * Turns the kernel's mount table into the list of directories offered as drives. MountedDrives
 * reads the table, ParseMounts splits it into entries, and DrivesOf filters, classes and sorts
 * them; DriveOf matches a path against such a list. Nothing is cached, so each MountedDrives call
 * reads the table anew. The directory test is passed in, which lets DrivesOf work on entries that
 * do not come from this machine.
 */
#include "forms/mounts.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

namespace nuxkerm::forms {

namespace {

// File systems of the kernel's own that hold no user files.
// (autofs only marks where a real one is mounted on demand.)
constexpr std::array<std::string_view, 21> kPseudoTypes{
    "proc",   "sysfs",    "devtmpfs", "devpts",     "cgroup", "cgroup2",   "securityfs",
    "debugfs", "tracefs", "configfs", "fusectl",    "mqueue", "pstore",    "bpf",
    "binfmt_misc", "efivarfs", "autofs", "rpc_pipefs", "nsfs", "hugetlbfs", "selinuxfs",
};
// System areas: what is mounted there belongs to the system, not to files.
constexpr std::array<std::string_view, 4> kSystemAreas{"/proc", "/sys", "/dev", "/run"};
// Disk file systems whose source is a pool name rather than a device path.
constexpr std::array<std::string_view, 2> kPooledTypes{"zfs", "bcachefs"};

template <std::size_t N> bool OneOf(std::string_view Value, const std::array<std::string_view, N> &Set)
{
    return std::find(Set.begin(), Set.end(), Value) != Set.end();
}

bool IsUnder(std::string_view Path, std::string_view Dir)
{
    // The root needs its own case: the general test below would want a second slash right after
    // "/" and so refuse "/home".
    if (Dir == "/")
        return !Path.empty() && Path.front() == '/';
    // The prefix must end at a path component: "/dev/shm" is under "/dev", "/device" is not.
    return Path.substr(0, Dir.size()) == Dir && (Path.size() == Dir.size() || Path[Dir.size()] == '/');
}

// The fstab format writes space, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view Field)
{
    std::string Out;
    Out.reserve(Field.size());
    for (std::size_t I = 0; I < Field.size(); ++I) {
        const auto IsOctal = [](char C) { return C >= '0' && C <= '7'; };
        // A backslash without three octal digits after it is copied as it stands.
        if (Field[I] == '\\' && I + 3 < Field.size() && IsOctal(Field[I + 1]) && IsOctal(Field[I + 2])
            && IsOctal(Field[I + 3])) {
            // For \040 this gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            const int Code = (Field[I + 1] - '0') * 64 + (Field[I + 2] - '0') * 8 + (Field[I + 3] - '0');
            Out.push_back(static_cast<char>(Code));
            // The loop's own increment skips the fourth character of the escape.
            I += 3;
        } else {
            Out.push_back(Field[I]);
        }
    }
    return Out;
}

bool IsReal(const TMountEntry &E)
{
    const bool OnDevice = !E.Source.empty() && E.Source.front() == '/';
    // A colon matches sources such as host:/dir, the leading double slash those such as
    // //server/share.
    const bool Remote = E.Source.find(':') != std::string::npos || E.Source.rfind("//", 0) == 0;
    return E.MountPoint == "/" || OnDevice || Remote || OneOf(E.Type, kPooledTypes);
}

bool IsDirectoryOnDisk(const std::string &Path)
{
    // stat follows symbolic links; a path it cannot examine counts as no directory.
    struct stat Info {};
    return ::stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

} // namespace

std::vector<TMountEntry> ParseMounts(std::string_view Text)
{
    std::vector<TMountEntry> Entries;
    std::istringstream Lines{std::string(Text)};
    for (std::string Line; std::getline(Lines, Line);) {
        std::istringstream Fields(Line);
        std::string Source, MountPoint, Type;
        if (!(Fields >> Source >> MountPoint >> Type) || MountPoint.front() != '/')
            continue;
        // Decoding waits until the line is split, since a decoded space would break a field in
        // two.
        Entries.push_back({Unescape(Source), Unescape(MountPoint), Type});
    }
    return Entries;
}

std::vector<std::string> DrivesOf(const std::vector<TMountEntry> &Entries,
                                  const std::function<bool(const std::string &)> &IsDirectory)
{
    // The root is entered up front, so it is listed even when Entries is empty.
    std::vector<std::string> Real{"/"};
    std::vector<std::string> Other;
    for (const TMountEntry &E : Entries) {
        if (OneOf(E.Type, kPseudoTypes))
            continue;
        if (std::any_of(kSystemAreas.begin(), kSystemAreas.end(),
                        [&](std::string_view Area) { return IsUnder(E.MountPoint, Area); }))
            continue;
        std::vector<std::string> &Class = IsReal(E) ? Real : Other;
        // Looking for duplicates first spares a second directory test for a path already listed in
        // this class.
        if (std::find(Class.begin(), Class.end(), E.MountPoint) != Class.end())
            continue;
        if (!IsDirectory(E.MountPoint))
            continue;
        Class.push_back(E.MountPoint);
    }
    // A path mounted more than once is listed once, among the real ones when
    // any of its mounts is real.
    std::erase_if(Other, [&](const std::string &P) { return std::find(Real.begin(), Real.end(), P) != Real.end(); });
    // "/" is a prefix of every other mount point, so it sorts first.
    std::sort(Real.begin(), Real.end());
    std::sort(Other.begin(), Other.end());
    Real.insert(Real.end(), std::make_move_iterator(Other.begin()), std::make_move_iterator(Other.end()));
    return Real;
}

std::vector<std::string> MountedDrives()
{
    std::ifstream In("/proc/self/mounts");
    if (!In)
        return {"/"};
    std::ostringstream Text;
    // An empty table leaves Text empty, and the result is then "/" alone.
    Text << In.rdbuf();
    return DrivesOf(ParseMounts(Text.str()), IsDirectoryOnDisk);
}

std::string DriveOf(const std::string &Path, const std::vector<std::string> &Drives)
{
    // With drives "/" and "/home", the path "/home/a" matches both and the longer "/home" wins.
    std::string Best;
    for (const std::string &D : Drives)
        if (IsUnder(Path, D) && D.size() > Best.size())
            Best = D;
    return Best;
}

} // namespace nuxkerm::forms
