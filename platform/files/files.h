// Files, the current directory and file names. Errors are exceptions that
// name the file and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nuxkerm::files {

// A file that could not be opened, created, read or written.
class FileError : public std::runtime_error {
public:
    FileError(std::string FileName, std::string Reason);
    const std::string &FileName() const { return fileName_; }
    const std::string &Reason() const { return reason_; }

private:
    std::string fileName_;
    std::string reason_;
};

// A regular file opened read-only, read as it was when it was opened: the
// open file itself is checked (not the path, which may name another file by
// then), and no more than the size it had is read. A file that changes
// meanwhile (its size or modification time) or ends early fails the read
// with the reason kChangedWhileSent. Closed when destroyed.
// Which symbolic links a ReadStream follows.
enum class Links {
    Any,    // every link (the local user's own names)
    OwnOnly // only a link of this process's user: a file served to a peer
};

class ReadStream {
public:
    explicit ReadStream(const std::string &Path, Links Follow = Links::Any); // throws FileError
    ~ReadStream();
    ReadStream(const ReadStream &) = delete;
    ReadStream &operator=(const ReadStream &) = delete;

    // Up to Count bytes into Buffer; 0 at the end of the file.
    // Throws FileError when the read fails or the file has changed.
    std::size_t Read(void *Buffer, std::size_t Count);
    const std::string &Path() const { return path_; }

private:
    void CheckUnchanged() const;

    std::string path_;
    int fd_ = -1;
    long long size_ = 0;
    long long left_ = 0;
    long long mtimeSec_ = 0;
    long long mtimeNsec_ = 0;
};

inline constexpr const char *kChangedWhileSent = "changed while being sent";
inline constexpr const char *kForeignLink = "a link of another user";

// The process's current directory.
std::string CurrentDirectory();
// Changes it; false (and errno) when that is not possible.
bool SetCurrentDirectory(const std::string &Path);

// True when Path names a regular file (following symbolic links).
bool IsOrdinaryFile(const std::string &Path);
// True when Path names a directory itself (not a link to one).
bool IsDirectory(const std::string &Path);
bool FileExists(const std::string &Path); // anything at all at Path

// Name cut to at most Max bytes, never inside a UTF-8 sequence (bytes that
// are not UTF-8 are cut at Max).
std::string CutName(std::string_view Name, std::size_t Max);

// The file-name part of Path: what follows its last '/', '\' or ':', so that
// names from DOS and Windows peers lose their directories too.
std::string FileNamePart(std::string_view Path);

} // namespace nuxkerm::files
