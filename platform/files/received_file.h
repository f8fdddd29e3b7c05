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
    Replace,  // replaced in one rename (the user's answer)
    KeepOld,  // renamed to NAME.~N~ first (the first free N), kept whole
    TakeFree, // left alone: the received file takes the first free NAME.~N~
};

// Names NAME.~N~ (and NAME.part.~N~) tried before giving up: a peer that
// sends one name over and over fills a folder no further than this, and
// each search stays short.
inline constexpr unsigned kMaxFreeNameTries = 1000;

// Where a completed file went.
struct CompletedFile {
    std::string StoredAs;  // the name it took, in Path's directory
    std::string OldKeptAs; // where the file that stood there went; empty: not moved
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

    // Closes the file and gives it its name. With TakeFree the search for a
    // free name starts at NAME.~FirstFree~ (0: the bare name). Where the
    // file that stands there may not be moved or replaced (someone else's
    // file in a sticky folder), the received one takes a free NAME.~N~
    // instead. Throws FileError, also when no free name is found within
    // kMaxFreeNameTries; the file is then still pending.
    CompletedFile Complete(ExistingFile Existing, unsigned FirstFree = 0);

    // Closes the file and keeps what it holds as NAME.part (or the first
    // free NAME.part.~N~), never over another file. Returns that name,
    // empty when nothing is kept: a file that holds no data is removed, and
    // so is one for which no free name is found.
    std::string KeepIncomplete() noexcept;

    // Whether any byte has been written.
    bool HoldsData() const { return written_ > 0; }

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
    unsigned long long written_ = 0;
};

// Name + Suffix, and ".~N~" behind it for N >= 1, with Name shortened (never
// inside a UTF-8 sequence) so that the whole stays within one file name.
std::string SuffixedName(const std::string &Name, const std::string &Suffix, unsigned long long N);

// Why a file named Name was refused when every NAME.~N~ tried was taken.
std::string NoFreeNameReason(const std::string &Name);

} // namespace nuxkerm::files
