// What the engine's fuzz targets share: a reader over the input bytes, a
// scratch directory that received files go to, a check that aborts (so that
// libFuzzer and the replay runner both see the failure), and the judgement
// of a frame the engine wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kermit/kermit.h"

namespace nuxkerm::fuzz {

// Aborts with the message when Cond is false; on in every build, NDEBUG or
// not.
#define FUZZ_CHECK(Cond, Msg) ::nuxkerm::fuzz::Check((Cond), #Cond, (Msg), __FILE__, __LINE__)
void Check(bool Ok, const char *Expr, std::string_view Msg, const char *File, int Line);

using Bytes = std::vector<uint8_t>;

// Takes the input apart front to back; past its end every byte reads as 0.
class Input {
public:
    Input(const uint8_t *Data, std::size_t Size) : data_(Data), size_(Size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Up to N bytes, fewer at the end.
    Bytes Take(std::size_t N);
    Bytes Rest() { return Take(size_ - pos_); }
    std::size_t Left() const { return size_ - pos_; }

private:
    const uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A directory of this process's own, Root()/work, made the current
// directory on first use; removed when the process ends. Root() holds
// nothing but work/, so whatever appears beside it was created outside the
// current directory.
class Scratch {
public:
    static Scratch &Get();
    const std::filesystem::path &Root() const { return root_; }
    const std::filesystem::path &Work() const { return work_; }

    // Empties work/ and writes Files (name, content) into it, so that every
    // input starts from the same directory. With Specials, work/ also holds
    // the directory "subdir" and the FIFO "pipe", names under which no file
    // can be created or served, and "full", a link to /dev/full, a file
    // that takes no write.
    void Reset(const std::vector<std::pair<std::string, Bytes>> &Files = {}, bool Specials = false);
    // Aborts unless Root() holds work/ alone and work/ holds regular files
    // only, besides the specials (the engine makes no directory, link or
    // device).
    void CheckNothingOutside() const;
    // The names in work/, sorted.
    std::vector<std::string> List() const;

private:
    Scratch();
    std::filesystem::path root_;
    std::filesystem::path work_;
    bool specials_ = false;
};

struct SentFrame {
    char Type = 0;
    uint8_t Seq = 0;
    Bytes Data; // the data field, the extended header of a long packet removed
    bool Long = false;
};

// Judges one frame that the engine wrote while Peer held the peer's
// parameters: pads of the pad character (never more than asked), MARK, a
// LEN that matches the data (the extended header and its check for a long
// packet), a right block check of the type in force (1, 2 or 3) or of type 1
// (the answers to a transaction's first packet), the end-of-line
// character, and all of it within the 1025-byte frame buffer.
SentFrame CheckFrame(const uint8_t *Frame, uint16_t Len, const TKermitParams &Peer, uint8_t CheckType);

// A data field decoded as the peer reads what this engine sends: control
// prefix Quote, 8th-bit prefix Qbin (0: none). A prefix at the very end is
// an error.
Bytes DecodeSent(const Bytes &Field, uint8_t Quote, uint8_t Qbin);

} // namespace nuxkerm::fuzz
