/*
 * Looks up lock files to tell whether a live process holds a device. That one lookup serves both
 * the search for an unlocked pseudo-terminal pair and the check that blames a failed run on
 * another program's lock.
 */
#include "free_line.h"

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

namespace nuxkerm::bench {

namespace {

// Pairs to try before giving up: each locked one stays open meanwhile.
constexpr int LineTries = 8;

} // namespace

std::optional<pid_t> LockHolder(const std::string &Device)
{
    const std::string Name = "LCK.." + std::filesystem::path(Device).filename().string();
    // /var/lock is the older name of /run/lock; on some systems they differ.
    for (const char *Dir : {"/run/lock", "/var/lock"}) {
        std::ifstream In(std::filesystem::path(Dir) / Name);
        long Pid = 0;
        // Signal 0 delivers nothing and only tests that the process exists; EPERM means it does,
        // under another user. A stale, empty or unparsable file falls through to the next
        // directory.
        if (In >> Pid && Pid > 0 && (::kill(static_cast<pid_t>(Pid), 0) == 0 || errno == EPERM))
            return static_cast<pid_t>(Pid);
    }
    return std::nullopt;
}

std::unique_ptr<nuxkerm::testing::NullModem> OpenFreeLine(const nuxkerm::testing::LineOptions &Options)
{
    std::vector<std::unique_ptr<nuxkerm::testing::NullModem>> Locked;
    for (int Try = 0; Try < LineTries; ++Try) {
        auto Line = std::make_unique<nuxkerm::testing::NullModem>(Options);
        if (!LockHolder(Line->PathA()) && !LockHolder(Line->PathB()))
            return Line;
        Locked.push_back(std::move(Line));
    }
    throw LineTaken("every pseudo-terminal pair tried is locked by another program");
}

void CheckNotTaken(const std::string &Device, pid_t Own, const std::string &What)
{
    // No lock, or one held by Own, returns quietly and leaves the caller to report its own
    // failure.
    if (auto Holder = LockHolder(Device); Holder && *Holder != Own)
        throw LineTaken(What + ": " + Device + " is locked by process " + std::to_string(*Holder));
}

} // namespace nuxkerm::bench
