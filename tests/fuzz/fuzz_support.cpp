/*
 * Backs the fuzz targets with an input reader, one scratch directory per process, and two readers
 * of what the engine sent. CheckFrame takes a frame apart and hands back its bare data field,
 * which DecodeSent turns into file bytes for comparison with the source. Scratch::Reset puts the
 * directory into a known state before a run, and CheckNothingOutside judges it afterwards against
 * the specials that Reset noted. Each broken expectation goes through Check, which prints and
 * aborts, so code after a FUZZ_CHECK may rely on its condition.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "frames.h"

namespace nuxkerm::fuzz {

void Check(bool Ok, const char *Expr, std::string_view Msg, const char *File, int Line)
{
    if (Ok)
        return;
    // A string_view need not end in a zero byte, so its length goes along as the precision of
    // %.*s.
    std::fprintf(stderr, "%s:%d: check failed: %s: %.*s\n", File, Line, Expr, static_cast<int>(Msg.size()),
                 Msg.data());
    // abort() need not flush stdio, and the message must be out before it.
    std::fflush(stderr);
    std::abort();
}

Bytes Input::Take(std::size_t N)
{
    // pos_ never passes size_, so the difference cannot wrap; with 3 bytes left, a request for 10
    // gives 3.
    N = std::min(N, size_ - pos_);
    Bytes B(data_ + pos_, data_ + pos_ + N);
    pos_ += N;
    return B;
}

namespace {

// Runs at exit. It steps out of the directory before deleting it, and drops errors because an
// exception leaving an atexit handler would end in std::terminate.
void RemoveRoot()
{
    Scratch &S = Scratch::Get();
    std::error_code Ignored;
    std::filesystem::current_path(S.Root().parent_path(), Ignored);
    std::filesystem::remove_all(S.Root(), Ignored);
}

} // namespace

Scratch::Scratch()
{
    const char *Tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both mean /tmp. mkdtemp writes the final name over the X's, so
    // this string must be modifiable and root_ is taken from it only afterwards.
    std::string Template = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/nuxkerm-fuzz.XXXXXX";
    FUZZ_CHECK(::mkdtemp(Template.data()) != nullptr, "cannot make the scratch directory");
    root_ = Template;
    work_ = root_ / "work";
    std::filesystem::create_directory(work_);
    std::filesystem::current_path(work_);
}

Scratch &Scratch::Get()
{
    // Made once and never deleted, so the object is still there when RemoveRoot asks for it at
    // exit, whatever the order of static destruction.
    static Scratch *S = [] {
        auto *P = new Scratch();
        std::atexit(RemoveRoot);
        return P;
    }();
    return *S;
}

void Scratch::Reset(const std::vector<std::pair<std::string, Bytes>> &Files, bool Specials)
{
    std::filesystem::current_path(work_);
    // remove_all deletes a symbolic link itself, not its target, so clearing "full" leaves
    // /dev/full alone.
    for (const auto &E : std::filesystem::directory_iterator(work_))
        std::filesystem::remove_all(E.path());
    for (const auto &[Name, Content] : Files)
        std::ofstream(work_ / Name, std::ios::binary)
            .write(reinterpret_cast<const char *>(Content.data()), static_cast<std::streamsize>(Content.size()));
    // CheckNothingOutside reads this to know whether the special entries are allowed.
    specials_ = Specials;
    if (Specials) {
        std::filesystem::create_directory(work_ / "subdir");
        FUZZ_CHECK(::mkfifo((work_ / "pipe").c_str(), 0600) == 0, "cannot make the FIFO");
        std::filesystem::create_symlink("/dev/full", work_ / "full");
    }
}

void Scratch::CheckNothingOutside() const
{
    FUZZ_CHECK(std::filesystem::current_path() == work_, "the current directory moved");
    std::size_t Entries = 0;
    for (const auto &E : std::filesystem::directory_iterator(root_)) {
        ++Entries;
        FUZZ_CHECK(E.path() == work_, "created outside the current directory: " + E.path().string());
    }
    // The loop alone would accept an empty root_; the count catches a work/ that was removed.
    FUZZ_CHECK(Entries == 1, "the current directory is gone");
    using Type = std::filesystem::file_type;
    // A special entry may also stand under the name the receiver keeps an
    // existing file under when a file of that name arrives (NAME.~N~).
    const auto Is = [](const std::string &Name, const char *Base) {
        // For "pipe", the name "pipe.~1~" matches (8 characters, more than 6 + 1), while "pipe.~~"
        // does not, having nothing between the tildes.
        const std::string Kept = std::string(Base) + ".~";
        return Name == Base || (Name.starts_with(Kept) && Name.ends_with("~") && Name.size() > Kept.size() + 1);
    };
    for (const auto &E : std::filesystem::directory_iterator(work_)) {
        // The entry itself is judged, not what it points to: followed, "full" would show up as a
        // device.
        const Type T = E.symlink_status().type();
        const std::string Name = E.path().filename().string();
        const bool Special = specials_ && ((Is(Name, "subdir") && T == Type::directory) ||
                                           (Is(Name, "pipe") && T == Type::fifo) ||
                                           (Is(Name, "full") && T == Type::symlink));
        FUZZ_CHECK(T == Type::regular || Special, "not a regular file: " + E.path().string());
    }
}

std::vector<std::string> Scratch::List() const
{
    std::vector<std::string> Names;
    for (const auto &E : std::filesystem::directory_iterator(work_))
        Names.push_back(E.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(Names.begin(), Names.end());
    return Names;
}

SentFrame CheckFrame(const uint8_t *Frame, uint16_t Len, const TKermitParams &Peer, uint8_t CheckType)
{
    std::size_t CheckLen = CheckType == 3 ? 3 : CheckType == 2 ? 2 : 1;
    const uint8_t PadCount = Peer.PadCount, PadChar = Peer.PadChar;
    SentFrame Out;
    FUZZ_CHECK(Len <= 1025, "a frame passes the 1025-byte frame buffer");
    // The least frame is MARK, LEN, SEQ, TYPE, one check character and the end of line.
    FUZZ_CHECK(Len >= 6, "a frame too short for its header");
    // Where MARK stands: after the run of pad characters, which may be
    // shorter than asked for when the data needs the room. With 1 as the pad
    // character the run and MARK look alike; the LEN that fits decides.
    auto Fits = [&](std::size_t P) {
        if (P + 5 + CheckLen > Len || Frame[P] != 1)
            return false;
        const std::size_t Field = Len - P - 5 - CheckLen;
        // LEN is offset by 32 and counts SEQ, TYPE, data and check: 10 data bytes with a
        // one-character check give 10 + 34 + 1 = 45. A LEN of 32 (zero) marks a long packet, right
        // only when data and check pass the 92 that an ordinary LEN can cover.
        return Frame[P + 1] == 32 ? Field + CheckLen > 92 : Frame[P + 1] == Field + 34 + CheckLen;
    };
    std::size_t Pads = 0;
    while (Pads < Len && Frame[Pads] == PadChar && Pads < PadCount && !(PadChar == 1 && Fits(Pads)))
        ++Pads;
    // The answer to a transaction's first packet goes with the one-character
    // check whatever the transaction before agreed.
    auto CheckHolds = [&](std::size_t CL) {
        // Without this bound, At could fall before the header and the CRC length below would wrap.
        if (Pads + 5 + CL > Len)
            return false;
        // The first check character; the last byte of the frame is the end of line. The sums start
        // after MARK and stop here.
        const std::size_t At = Len - 1 - CL;
        if (CL == 1) {
            uint8_t Sum = 0;
            for (std::size_t J = Pads + 1; J < At; ++J)
                Sum = static_cast<uint8_t>(Sum + Frame[J]);
            return Frame[At] == testing::Check1(Sum);
        }
        if (CL == 2) {
            unsigned Sum = 0;
            for (std::size_t J = Pads + 1; J < At; ++J)
                Sum += Frame[J];
            // The low 12 bits go out as two groups of six, each plus 32: a sum of 300 gives 4 and
            // 44, sent as 36 and 76.
            return Frame[At] == 32 + ((Sum >> 6) & 63) && Frame[At + 1] == 32 + (Sum & 63);
        }
        const uint16_t C = testing::Crc16(Frame + Pads + 1, At - Pads - 1);
        // Sixteen bits split 4, 6 and 6: 0x1234 gives 1, 8 and 52, sent as 33, 40 and 84.
        return Frame[At] == 32 + ((C >> 12) & 15) && Frame[At + 1] == 32 + ((C >> 6) & 63) &&
               Frame[At + 2] == 32 + (C & 63);
    };
    // The agreed check is tried first. When neither holds, CheckLen stays as agreed and the frame
    // fails below.
    if (CheckLen != 1 && !CheckHolds(CheckLen) && CheckHolds(1))
        CheckLen = 1;
    FUZZ_CHECK(Pads + 5 + CheckLen <= Len, "a frame too short for its header");
    FUZZ_CHECK(Frame[Pads] == 1, "no MARK after the pads");
    const std::size_t MaxShort = 92 - CheckLen; // the longest field LEN can say
    const uint8_t LenChar = Frame[Pads + 1];
    Out.Seq = static_cast<uint8_t>(Frame[Pads + 2] - 32);
    Out.Type = static_cast<char>(Frame[Pads + 3]);
    FUZZ_CHECK(Out.Type >= 'A' && Out.Type <= 'Z', "a packet type that is not a letter");
    uint8_t S = static_cast<uint8_t>(LenChar + Frame[Pads + 2] + Frame[Pads + 3]);
    const std::size_t Field = Len - Pads - 5 - CheckLen; // bytes between TYPE and CHECK
    std::size_t DataAt = Pads + 4;
    if (LenChar == 32) {
        FUZZ_CHECK(Field > MaxShort, "a long packet whose field fits an ordinary one");
        FUZZ_CHECK(Field >= 3, "a long packet without its header");
        const uint8_t X1 = Frame[DataAt], X2 = Frame[DataAt + 1], H = Frame[DataAt + 2];
        S = static_cast<uint8_t>(S + X1 + X2);
        FUZZ_CHECK(H == testing::Check1(S), "a wrong header check");
        S = static_cast<uint8_t>(S + H);
        // Two base-95 digits counting data and check: 33 and 42 give 1 * 95 + 10 = 105, so with a
        // one-character check 104 data bytes follow the 3 header bytes.
        const std::size_t N = static_cast<std::size_t>(X1 - 32) * 95 + (X2 - 32);
        FUZZ_CHECK(N == Field - 3 + CheckLen, "an extended length that does not match the frame");
        DataAt += 3;
        Out.Long = true;
    } else {
        FUZZ_CHECK(Field <= MaxShort, "an ordinary packet longer than LEN can say");
        FUZZ_CHECK(LenChar == Field + 2 + CheckLen + 32, "a LEN that does not match the frame");
    }
    const std::size_t CheckAt = Len - 1 - CheckLen;
    FUZZ_CHECK(CheckHolds(CheckLen), "a wrong block check");
    FUZZ_CHECK(Frame[Len - 1] == Peer.Eol, "not the end-of-line character asked for");
    Out.Data.assign(Frame + DataAt, Frame + CheckAt);
    return Out;
}

Bytes DecodeSent(const Bytes &Field, uint8_t Quote, uint8_t Qbin)
{
    Bytes Out;
    std::size_t I = 0;
    while (I < Field.size()) {
        uint8_t C = Field[I++];
        uint8_t High = 0;
        // The 8th-bit prefix comes before the control prefix. With & and # as prefixes, the field
        // &#M gives 13 with the high bit set, 141.
        if (Qbin != 0 && C == Qbin) {
            FUZZ_CHECK(I < Field.size(), "a field ends in an 8th-bit prefix");
            High = 128;
            C = Field[I++];
        }
        if (C == Quote) {
            FUZZ_CHECK(I < Field.size(), "a field ends in a control prefix");
            C = Field[I++];
            const uint8_t T = C & 127;
            // Only these characters stand for controls: after the prefix, M becomes 13 and ?
            // becomes 127. Others, such as a prefix character sent as data, are kept as they are.
            // The test ignores the high bit, which the XOR leaves in place.
            if ((T >= 64 && T <= 95) || T == 63)
                C ^= 64;
        }
        Out.push_back(static_cast<uint8_t>(C | High));
    }
    return Out;
}

} // namespace nuxkerm::fuzz
