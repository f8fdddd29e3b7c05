/*
 * Builds reproducible text and binary contents in memory, writes and reads them as files, and
 * compares two files byte for byte. Both content makers start a fresh generator with one fixed
 * seed, so no state passes between calls and the result depends on the size alone. I/O failures
 * are thrown as std::system_error, while a missing or differing file comes back from the
 * comparison as text.
 */
#include "test_files.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace nuxkerm::interop {

namespace {

// mt19937_64 yields the same numbers everywhere; the shuffle is our own so
// that the files do not depend on the standard library's std::shuffle.
std::mt19937_64 Generator()
{
    return std::mt19937_64(0x6e75786b65726dULL);
}

} // namespace

std::string TextContents(std::size_t Size)
{
    static constexpr std::array<const char *, 16> Words = {
        "kermit", "packet", "line", "file", "serial", "modem", "data", "byte",
        "the", "of", "a", "transfer", "checksum", "window", "ack", "sequence"};
    constexpr std::size_t LineWidth = 72;
    auto Random = Generator();
    std::string Text;
    Text.reserve(Size + LineWidth);
    std::size_t LineStart = 0;
    while (Text.size() < Size) {
        const char *Word = Words[Random() % Words.size()];
        // The 1 counts the separating space: a line of 65 characters still takes "packet" (65 + 6
        // + 1 = 72), one of 66 breaks first.
        if (Text.size() - LineStart + std::char_traits<char>::length(Word) + 1 > LineWidth) {
            Text += '\n';
            LineStart = Text.size();
        } else if (Text.size() > LineStart) {
            Text += ' ';
        }
        Text += Word;
    }
    // The loop can overshoot by part of a word, so the text is cut to exactly Size, and its last
    // character then gives way to the LF.
    Text.resize(Size);
    if (Size > 0)
        Text.back() = '\n';
    return Text;
}

std::string BinaryContents(std::size_t Size)
{
    auto Random = Generator();
    std::string Bytes;
    Bytes.reserve(Size);
    std::array<unsigned char, 256> Order{};
    while (Bytes.size() < Size) {
        for (std::size_t I = 0; I < Order.size(); ++I)
            Order[I] = static_cast<unsigned char>(I);
        for (std::size_t I = Order.size() - 1; I > 0; --I)
            std::swap(Order[I], Order[Random() % (I + 1)]);
        for (std::size_t I = 0; I < Order.size() && Bytes.size() < Size; ++I)
            Bytes += static_cast<char>(Order[I]);
    }
    return Bytes;
}

void WriteFile(const std::filesystem::path &Path, const std::string &Contents)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Contents.data(), static_cast<std::streamsize>(Contents.size()));
    // Flushing here brings out buffered write errors while they can still be thrown; the
    // destructor would drop them. A failed open also ends up here.
    if (!Out.flush())
        throw std::system_error(errno, std::generic_category(), "write " + Path.string());
}

std::size_t AllPrefixedSize(const std::string &Contents)
{
    std::size_t Size = 0;
    for (const char Ch : Contents) {
        // Dropping the top bit folds each 8-bit twin onto its 7-bit character: 163 becomes 35,
        // '#', and 255 becomes 127.
        const unsigned T = static_cast<unsigned char>(Ch) & 127;
        Size += T < 32 || T == 127 || T == '#' ? 2 : 1;
    }
    return Size;
}

std::string ReadFile(const std::filesystem::path &Path)
{
    std::ifstream In(Path, std::ios::binary);
    if (!In)
        throw std::system_error(errno, std::generic_category(), "open " + Path.string());
    std::ostringstream Contents;
    Contents << In.rdbuf();
    return Contents.str();
}

std::optional<std::string> FileDifference(const std::filesystem::path &Expected,
                                          const std::filesystem::path &Actual)
{
    for (const auto *Path : {&Expected, &Actual}) {
        if (!std::filesystem::is_regular_file(*Path))
            return Path->string() + " is missing";
    }
    const std::string A = ReadFile(Expected);
    const std::string B = ReadFile(Actual);
    std::size_t Common = std::min(A.size(), B.size());
    std::size_t At = 0;
    while (At < Common && A[At] == B[At])
        ++At;
    if (At == Common && A.size() == B.size())
        return std::nullopt;
    std::ostringstream Out;
    Out << Actual.string() << " differs from " << Expected.string() << ": sizes " << A.size() << " and "
        << B.size();
    // When one file is a prefix of the other, as with 3 and 4 bytes, only the sizes are reported.
    if (At < Common)
        Out << ", first difference at byte " << At << " (" << int(static_cast<unsigned char>(A[At])) << " vs "
            << int(static_cast<unsigned char>(B[At])) << ")";
    return Out.str();
}

} // namespace nuxkerm::interop
