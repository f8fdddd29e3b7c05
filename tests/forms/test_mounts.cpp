// The drives: which mounted file systems the Change Directory dialog
// offers, in which order, and which drive a path lies on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/mounts.h"

namespace nuxkerm::forms {
namespace {

using Strings = std::vector<std::string>;

// A desktop with a bit of everything: the kernel's file systems, disks, a
// USB stick with a blank in its name, network shares, a ZFS pool, a
// container's overlay, a file bind-mounted over another, a path mounted
// twice.
constexpr const char *kDesktop = R"(sysfs /sys sysfs rw,nosuid 0 0
proc /proc proc rw,nosuid 0 0
udev /dev devtmpfs rw,nosuid 0 0
/dev/nvme0n1p2 / ext4 rw,relatime 0 0
tmpfs /run tmpfs rw,nosuid 0 0
tmpfs /run/user/1000 tmpfs rw,nosuid 0 0
cgroup2 /sys/fs/cgroup cgroup2 rw 0 0
/dev/nvme0n1p1 /boot/efi vfat rw 0 0
tmpfs /tmp tmpfs rw 0 0
/dev/sdb1 /media/user/USB\040STICK vfat rw 0 0
server:/export /mnt/nfs nfs4 rw 0 0
//nas/share /mnt/smb cifs rw 0 0
rpool/home /home zfs rw 0 0
/dev/vda /etc/hosts ext4 rw 0 0
overlay /var/lib/docker/overlay2/x/merged overlay rw 0 0
systemd-1 /proc/sys/fs/binfmt_misc autofs rw 0 0
/dev/sda1 /mnt/data ext4 rw 0 0
/dev/sdc1 /mnt/data ext4 rw 0 0
not a line
)";

bool AllButEtcHostsAreDirectories(const std::string &Path) { return Path != "/etc/hosts"; }

TEST(Mounts, ParsesFieldsAndDecodesEscapes)
{
    const auto Entries = ParseMounts("/dev/sdb1 /media/a\\040b\\134c vfat rw 0 0\nbroken\n");
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_EQ(Entries[0].Source, "/dev/sdb1");
    EXPECT_EQ(Entries[0].MountPoint, "/media/a b\\c");
    EXPECT_EQ(Entries[0].Type, "vfat");
}

TEST(Mounts, RealFileSystemsFirstPseudoOnesLeftOut)
{
    EXPECT_EQ(DrivesOf(ParseMounts(kDesktop), AllButEtcHostsAreDirectories),
              (Strings{"/", "/boot/efi", "/home", "/media/user/USB STICK", "/mnt/data", "/mnt/nfs", "/mnt/smb",
                       "/tmp", "/var/lib/docker/overlay2/x/merged"}));
}

TEST(Mounts, SmallTables)
{
    struct Row {
        const char *Name;
        const char *Text;
        Strings Drives;
    };
    const Row Rows[] = {
        {"nothing_readable_still_has_the_root", "", {"/"}},
        {"container_root_on_overlay", "overlay / overlay rw 0 0\ntmpfs /dev/shm tmpfs rw 0 0\n", {"/"}},
        {"real_mount_counts_over_a_tmpfs_at_the_same_place",
         "tmpfs /srv tmpfs rw 0 0\n/dev/sdd1 /srv ext4 rw 0 0\n", {"/", "/srv"}},
        {"tmpfs_after_the_disks", "tmpfs /a tmpfs rw 0 0\n/dev/sde1 /z ext4 rw 0 0\n", {"/", "/z", "/a"}},
    };
    for (const Row &R : Rows)
        EXPECT_EQ(DrivesOf(ParseMounts(R.Text), [](const std::string &) { return true; }), R.Drives) << R.Name;
}

TEST(Mounts, DriveOfIsTheDeepestMountPointAbove)
{
    const Strings Drives{"/", "/home", "/home/user/usb"};
    struct Row {
        const char *Name;
        const char *Path;
        const char *Drive;
    };
    const Row Rows[] = {
        {"root_itself", "/", "/"},
        {"under_root", "/etc/ssh", "/"},
        {"the_mount_point", "/home", "/home"},
        {"under_a_mount", "/home/user", "/home"},
        {"nested_mount", "/home/user/usb/photos", "/home/user/usb"},
        {"name_prefix_is_not_a_parent", "/homework", "/"},
        {"relative_path_on_no_drive", "relative/dir", ""},
    };
    for (const Row &R : Rows)
        EXPECT_EQ(DriveOf(R.Path, Drives), R.Drive) << R.Name;
}

} // namespace
} // namespace nuxkerm::forms
