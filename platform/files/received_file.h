// A received file on its way to the disk. It is written into a hidden file
// of its own, created beside its final name, exclusively and never through
// a link, and takes that name only when it is complete: an existing file,
// link or hard link at the name is never written through, replacing it is
// one atomic rename, and a file that does not complete never stands under
// the name of a complete one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nuxkerm::files {

// What happens to a file that already stands under the final name when the
// received one takes it.
enum class ExistingFile {
    Replace, // replaced in one rename (the user's answer)
    KeepOld, // renamed to NAME.~N~ first (the first free N), kept whole
};

class ReceivedFile {
public:
    // Creates the hidden file in the directory of Path ("." for a bare
    // name). Throws FileError naming Path.
    explicit ReceivedFile(const std::string &Path);
    // A file neither completed nor kept as incomplete by then is kept as
    // incomplete, silently.
    ~ReceivedFile();
    ReceivedFile(const ReceivedFile &) = delete;
    ReceivedFile &operator=(const ReceivedFile &) = delete;

    // Writes all Count bytes, or throws FileError naming Path.
    void Write(const void *Buffer, std::size_t Count);

    // Closes the file and gives it its name. Returns the name the file that
    // stood there is now kept under, empty when none was moved. Throws
    // FileError; the file is then still pending.
    std::string Complete(ExistingFile Existing);

    // Closes the file and keeps what it holds as NAME.part (or the first
    // free NAME.part.~N~), never over another file. Returns that name,
    // empty when it could not be kept (the hidden file then stays).
    std::string KeepIncomplete() noexcept;

    // Sets the file's modification time (and access time) to Seconds since
    // the epoch, on the open file itself, before it takes its name. False
    // when the file system refuses.
    bool SetModified(std::int64_t Seconds) noexcept;

    // Closes the file and removes it: nothing of it is kept (a file refused
    // before its data came).
    void Discard() noexcept;

    const std::string &Path() const { return path_; }
    // The hidden file's name, in Path's directory.
    const std::string &HiddenName() const { return hidden_; }

private:
    void CloseFile();

    std::string path_;
    std::string base_;   // Path's last part
    std::string hidden_;
    int dir_ = -1;       // Path's directory, held so that a change of the
                         // current directory meanwhile moves nothing
    int fd_ = -1;
    bool pending_ = true;
};

// Name + Suffix, and ".~N~" behind it for N >= 1, with Name shortened (never
// inside a UTF-8 sequence) so that the whole stays within one file name.
std::string SuffixedName(const std::string &Name, const std::string &Suffix, unsigned long long N);

} // namespace nuxkerm::files
