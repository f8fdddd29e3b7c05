// The "drives" of the Change Directory dialog: the mounted file systems,
// named by their mount points.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nuxkerm::forms {

struct TMountEntry {
    std::string Source;     // the device or remote, as the kernel names it
    std::string MountPoint; // octal escapes (\040 ...) decoded
    std::string Type;
};

// The lines of /proc/self/mounts (the fstab format). Malformed lines are
// left out.
std::vector<TMountEntry> ParseMounts(std::string_view Text);

// The drives among Entries: the mount points that hold files a user may
// want to receive into, each once. First the real file systems (on a device,
// on a remote, and the root), then the others (tmpfs, overlay and the like),
// each class in path order. The kernel's own pseudo file systems (proc,
// sysfs, cgroup, ...) and everything mounted under /proc, /sys, /dev and
// /run are left out, and so are mount points that are not directories (files
// bind-mounted into a container). "/" is always there.
std::vector<std::string> DrivesOf(const std::vector<TMountEntry> &Entries,
                                  const std::function<bool(const std::string &)> &IsDirectory);

// The drives of this machine now (read from /proc/self/mounts; "/" alone
// when that cannot be read).
std::vector<std::string> MountedDrives();

// The drive that Path lies on: the longest drive that is Path or one of its
// ancestors ("" when none is).
std::string DriveOf(const std::string &Path, const std::vector<std::string> &Drives);

} // namespace nuxkerm::forms
