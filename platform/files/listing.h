// What a server needs to know of the files around it beyond their bytes:
// which regular files a folder holds, their size and date, the room left,
// and a received file's date set from the sender's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuxkerm::files {

struct FileFacts {
    std::uint64_t Size = 0;
    std::int64_t Modified = 0; // seconds since the epoch, UTC
};

// The size and modification time of the file at Path, following symbolic
// links; nothing when it cannot be had.
std::optional<FileFacts> Facts(const std::string &Path);

// The names of the regular files directly in the current directory, a
// symbolic link that leads to one among them, sorted bytewise.
std::vector<std::string> RegularFilesHere();

// The directory part of Path, "." for a bare name.
std::string DirectoryPart(const std::string &Path);

// The bytes an unprivileged user may still write on the file system that
// holds Dir; nothing when it cannot be had.
std::optional<std::uint64_t> FreeSpace(const std::string &Dir);

} // namespace nuxkerm::files
