// What the program looks at before it calls the library: the device behind
// the port, the files to send, and whether there is a display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "host/device_check.h"
#include "host/display.h"
#include "host/file_check.h"
#include "pty_end.h"

namespace nuxkerm::host {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own. DeviceCheckTest and FileCheckTest are both aliases of
// this class, so a change to SetUp, TearDown or File affects both suites.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X's, so this must be a writable array, and
        // Dir can be taken from it only after the call.
        char Template[] = "/tmp/nuxkerm-checks-XXXXXX";
        ASSERT_NE(::mkdtemp(Template), nullptr);
        Dir = Template;
        // Others may look in: the unprivileged runs below need to.
        fs::permissions(Dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    // Symbolic links are removed as links, their targets left alone, and a file of mode none goes
    // as well, since deleting it needs rights on the directory, not on the file.
    void TearDown() override { fs::remove_all(Dir); }

    // Creates Name in Dir with four bytes of content and gives back its full path. The mode is set
    // last, when the temporary stream has already closed the file, so even a mode without write
    // permission ends up on a file that has its content.
    fs::path File(const std::string &Name, fs::perms Mode = fs::perms::owner_read | fs::perms::owner_write)
    {
        const fs::path P = Dir / Name;
        std::ofstream(P) << "data";
        fs::permissions(P, Mode);
        return P;
    }

    fs::path Dir;
};

// Runs Check in a child that is not root (as nobody when the tests run as
// root), and gives back the value it exited with.
int AsUnprivileged(const std::function<int()> &Check)
{
    // The result travels as an exit status, which keeps only the low 8 bits: Check has to return a
    // small non-negative number, such as an enumerator cast to int. A gtest expectation failing
    // inside Check would not reach the parent. The child leaves by _exit, so it runs neither
    // TearDown nor the parent's exit handlers.
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        // The groups go first and the user last, because after setuid the process no longer has
        // the right to change its groups. Status 100 reports that one of these steps failed.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        ::_exit(Check());
    }
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    // A child ended by a signal gives -1, a value no exit status (0 to 255) can be confused with.
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

using DeviceCheckTest = TempDir;

TEST_F(DeviceCheckTest, PseudoTerminalOpens)
{
    const auto Line = nuxkerm::testing::PtyEnd::Open();
    const DeviceCheck C = CheckDevice(Line.Path(), false);
    EXPECT_EQ(C.Problem, DeviceProblem::None) << std::strerror(C.Errno);
    // The check leaves no lock behind.
    const int Fd = ::open(Line.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(Fd, 0);
    // An flock belongs to the open file description, not to the process, so this second open would
    // conflict with a lock still held through another descriptor of the same process. LOCK_NB
    // turns that conflict into a failure instead of a hang.
    EXPECT_EQ(::flock(Fd, LOCK_EX | LOCK_NB), 0);
    ::close(Fd);
}

TEST_F(DeviceCheckTest, MissingPathIsNoSuchDevice)
{
    const DeviceCheck C = CheckDevice((Dir / "ttyUSB9").string(), false);
    EXPECT_EQ(C.Problem, DeviceProblem::NoSuchDevice);
    EXPECT_EQ(Describe(C, false), "no such device");
}

TEST_F(DeviceCheckTest, LockedDeviceIsHeldByAnotherProgram)
{
    const auto Line = nuxkerm::testing::PtyEnd::Open();
    // The holder can live in the test's own process: its lock sits on a separate open file
    // description and conflicts with another open of the device just as a different program's
    // would.
    const int Holder = ::open(Line.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(Holder, 0);
    ASSERT_EQ(::flock(Holder, LOCK_EX | LOCK_NB), 0);
    const DeviceCheck C = CheckDevice(Line.Path(), false);
    EXPECT_EQ(C.Problem, DeviceProblem::Held);
    EXPECT_EQ(Describe(C, false), "held by another program");
    ::close(Holder);
    // With its only descriptor closed the lock is gone, and the same path must be usable again at
    // once.
    EXPECT_EQ(CheckDevice(Line.Path(), false).Problem, DeviceProblem::None);
}

// Standard input and output as the line, and a TCP line: looked at without
// opening a device, taking a lock or connecting. Each case runs in a child
// with its own standard descriptors.
TEST_F(DeviceCheckTest, StandardInputAndOutputAndTcpLines)
{
    const std::string Regular = File("plain.txt").string();
    // What the child gets as descriptors 0 and 1: Pipes puts a pipe on both, FileIn a regular file
    // on 0 and a pipe on 1, OutClosed a pipe on 0 and nothing on 1.
    enum class Stdio { Pipes, FileIn, OutClosed };
    const struct {
        const char *Path;
        bool Parallel;
        Stdio Fds;
        DeviceProblem Problem;
        const char *Said;
    } Cases[] = {
        {"-", false, Stdio::Pipes, DeviceProblem::None, "usable"},
        {"-", false, Stdio::FileIn, DeviceProblem::NotADevice, "standard input is no terminal, pipe or socket"},
        {"-", false, Stdio::OutClosed, DeviceProblem::NotADevice, "standard output is not open"},
        {"-", true, Stdio::Pipes, DeviceProblem::NoSuchDevice, "no such device"},
        // Nothing listens on the discard port here: no connection is tried.
        {"tcp:127.0.0.1:9", false, Stdio::Pipes, DeviceProblem::None, "usable"},
        {"tcp:localhost", false, Stdio::Pipes, DeviceProblem::NotADevice,
         "a network line is named tcp:HOST:PORT (IPv6: tcp:[ADDRESS]:PORT)"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Path) + " " + std::to_string(static_cast<int>(C.Fds)));
        int Pipe[2];
        ASSERT_EQ(::pipe(Pipe), 0);
        const pid_t Pid = ::fork();
        if (Pid == 0) {
            ::dup2(C.Fds == Stdio::FileIn ? ::open(Regular.c_str(), O_RDONLY) : Pipe[0], 0);
            if (C.Fds == Stdio::OutClosed)
                ::close(1);
            else
                ::dup2(Pipe[1], 1);
            // Runs only after descriptors 0 and 1 have been replaced, since for "-" they are the
            // line being judged. Problem and wording are compared here in the child, and the
            // parent learns just 0 for a match or 1 for a mismatch.
            const DeviceCheck Check = CheckDevice(C.Path, C.Parallel);
            const bool Same = Check.Problem == C.Problem && Describe(Check, C.Parallel) == C.Said;
            ::_exit(Same ? 0 : 1);
        }
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    }
}

TEST_F(DeviceCheckTest, DeviceWithoutPermissionIsDenied)
{
    const std::string Path = File("ttyS9").string(); // readable and writable by its owner only
    EXPECT_EQ(AsUnprivileged([&] { return static_cast<int>(CheckDevice(Path, false).Problem); }),
              static_cast<int>(DeviceProblem::PermissionDenied));
}

TEST_F(DeviceCheckTest, WriteOnlyPrinterPortIsUsable)
{
    // A printer port may refuse reading; the library then writes only. A
    // terminal stands in for the printer device.
    const auto Line = nuxkerm::testing::PtyEnd::Open();
    // The mode becomes 0602: a child running as nobody falls under "others" and may write but not
    // read.
    fs::permissions(Line.Path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
    const std::string Path = Line.Path();
    // The same path and mode are checked twice, so the parallel flag alone makes the difference:
    // write access is enough for a printer port, while a serial line needs reading too.
    EXPECT_EQ(AsUnprivileged([&] { return static_cast<int>(CheckDevice(Path, true).Problem); }),
              static_cast<int>(DeviceProblem::None));
    EXPECT_EQ(AsUnprivileged([&] { return static_cast<int>(CheckDevice(Path, false).Problem); }),
              static_cast<int>(DeviceProblem::PermissionDenied));
}

TEST(DeviceProblems, OpenErrorsAndTheirWords)
{
    const struct {
        const char *Name;
        int Errno;
        DeviceProblem Problem;
        bool Parallel;
        // A std::string, not a pointer, because strerror may reuse its buffer on a later call; the
        // EISDIR row needs its own copy of the text.
        std::string Words;
    } Cases[] = {
        {"enoent", ENOENT, DeviceProblem::NoSuchDevice, false, "no such device"},
        {"enodev", ENODEV, DeviceProblem::NoSuchDevice, false, "no such device"},
        {"enxio", ENXIO, DeviceProblem::NoSuchDevice, false, "no such device"},
        {"eacces_serial", EACCES, DeviceProblem::PermissionDenied, false,
         "permission denied (are you in the dialout group?)"},
        {"eperm_printer", EPERM, DeviceProblem::PermissionDenied, true, "permission denied (are you in the lp group?)"},
        {"ebusy", EBUSY, DeviceProblem::Held, false, "held by another program"},
        {"eisdir", EISDIR, DeviceProblem::Other, false, std::strerror(EISDIR)},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(ClassifyOpenError(C.Errno), C.Problem);
        // The record is built by hand, so the wording is tested without opening anything. Parallel
        // selects the group named in a refusal: EACCES with false gives dialout, EPERM with true
        // gives lp.
        EXPECT_EQ(Describe(DeviceCheck{C.Problem, C.Errno, {}}, C.Parallel), C.Words);
    }
}

using FileCheckTest = TempDir;

TEST_F(FileCheckTest, WhatCanBeSent)
{
    const fs::path Regular = File("a.txt");
    fs::create_directory(Dir / "folder");
    fs::create_symlink(Regular, Dir / "link");
    // A link can be created without its target; "gone" is never made, so following this link finds
    // nothing.
    fs::create_symlink(Dir / "gone", Dir / "dangling");
    // Links are judged by what they lead to. A path below a regular file fails with ENOTDIR rather
    // than ENOENT, yet is expected to count as missing too.
    const struct {
        const char *Name;
        fs::path Path;
        FileProblem Problem;
        std::string Words;
    } Cases[] = {
        {"regular_file", Regular, FileProblem::None, "readable"},
        {"link_to_regular_file", Dir / "link", FileProblem::None, "readable"},
        {"missing", Dir / "missing", FileProblem::Missing, "no such file"},
        {"below_a_file", Regular / "x", FileProblem::Missing, "no such file"},
        {"dangling_link", Dir / "dangling", FileProblem::Missing, "no such file"},
        {"directory", Dir / "folder", FileProblem::NotRegular, "not a regular file"},
        {"device", "/dev/null", FileProblem::NotRegular, "not a regular file"},
        {"empty_path", "", FileProblem::Missing, "no such file"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const FileCheck Check = CheckFile(C.Path.string());
        EXPECT_EQ(Check.Problem, C.Problem);
        EXPECT_EQ(Describe(Check), C.Words);
    }
}

TEST_F(FileCheckTest, PathsBeyond255CharactersAreRefused)
{
    // The same file, named with 255 and with 256 characters.
    const std::string Name = File("a.txt").string();
    // Pads the absolute path with leading slashes, which Linux ignores. A 32-character name gets
    // 223 of them to reach 255. Length must not be less than Name.size(), or the unsigned
    // subtraction wraps.
    const auto PathOf = [&](size_t Length) { return std::string(Length - Name.size(), '/') + Name; };
    EXPECT_EQ(CheckFile(PathOf(MaxPathLength)).Problem, FileProblem::None);
    // One slash more still names the existing file, so the refusal can come only from the length.
    const FileCheck Long = CheckFile(PathOf(MaxPathLength + 1));
    EXPECT_EQ(Long.Problem, FileProblem::TooLong);
    EXPECT_EQ(Describe(Long), "path longer than 255 characters");
}

TEST_F(FileCheckTest, FileWithoutReadPermissionIsUnreadable)
{
    // Mode none shuts out the owner as well, so the check also fails for a child that keeps the
    // user's own identity. Root would pass over the mode bits, hence the child.
    const std::string Path = File("secret", fs::perms::none).string();
    EXPECT_EQ(AsUnprivileged([&] { return static_cast<int>(CheckFile(Path).Problem); }),
              static_cast<int>(FileProblem::Unreadable));
    // Only the problem's number comes back from the child, so the wording is tested on a record
    // made here.
    EXPECT_EQ(Describe(FileCheck{FileProblem::Unreadable, EACCES}), "cannot be read: Permission denied");
}

TEST(Display, NamedAndNotDrawnOffscreen)
{
    // Platform follows Qt's form, name:arguments, with alternatives separated by semicolons.
    // Arguments must not hide the name offscreen, and the first alternative decides:
    // "xcb;offscreen" with a display named still counts as having one.
    const struct {
        const char *Name;
        const char *Display, *Wayland, *Platform;
        bool Has;
    } Cases[] = {
        {"nothing_named", "", "", "", false},
        {"x11", ":0", "", "", true},
        {"wayland", "", "wayland-0", "", true},
        {"x11_offscreen", ":0", "", "offscreen", false},
        {"offscreen_with_arguments", ":0", "", "offscreen:fontengine=freetype", false},
        {"minimal", "", "wayland-0", "minimal", false},
        {"xcb_chosen", ":1", "", "xcb", true},
        {"offscreen_after_xcb", ":1", "", "xcb;offscreen", true},
        {"xcb_without_display", "", "", "xcb", false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // All three values are passed in, so no case has to change the environment of the test
        // process.
        EXPECT_EQ(HasDisplay(C.Display, C.Wayland, C.Platform), C.Has);
    }
}

} // namespace
} // namespace nuxkerm::host
