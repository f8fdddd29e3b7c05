// soak_files: the input of the soak run (scripts/soak.sh), the same bytes on
// every run so that two runs' figures compare.
//
//   soak_files small DIR COUNT   COUNT small files soak-0001.txt, soak-0002.bin, ...
//   soak_files big FILE BYTES    one binary file of BYTES pseudo-random bytes
//
// Small files alternate between text (words, lines ending in LF and now and
// then CR LF) and binary (every byte value, control characters and the
// 8th bit included), 1 byte to 6 KiB each. File k is the same whatever COUNT
// is, so a run of one file sends the first file of a run of many.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t MaxSmallSize = 6 * 1024;
constexpr std::size_t BigChunk = 1 << 20;

// xorshift64*: fast, and the same sequence on every machine.
class Stream {
public:
    explicit Stream(uint64_t Seed) : State(Seed * 0x9E3779B97F4A7C15ULL + 1) {}

    uint64_t Next()
    {
        State ^= State >> 12;
        State ^= State << 25;
        State ^= State >> 27;
        return State * 0x2545F4914F6CDD1DULL;
    }

private:
    uint64_t State;
};

std::string TextContents(Stream &Random, std::size_t Size)
{
    static constexpr std::string_view Words[] = {"kermit", "packet", "serial", "line",  "the",   "quick",
                                                 "brown",  "fox",    "jumps",  "over",  "lazy",  "dog",
                                                 "block",  "check",  "window", "file",  "server", "finish"};
    std::string Text;
    while (Text.size() < Size) {
        Text += Words[Random.Next() % std::size(Words)];
        const uint64_t Gap = Random.Next() % 12;
        Text += Gap == 0 ? "\r\n" : Gap < 3 ? "\n" : " ";
    }
    Text.resize(Size);
    return Text;
}

std::string BinaryContents(Stream &Random, std::size_t Size)
{
    std::string Bytes(Size, '\0');
    for (char &Byte : Bytes)
        Byte = static_cast<char>(Random.Next() >> 56);
    return Bytes;
}

bool WriteAll(const std::filesystem::path &Path, std::string_view Bytes)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    Out.close();
    return static_cast<bool>(Out);
}

std::string SmallName(unsigned long Index, bool Text)
{
    char Name[32];
    std::snprintf(Name, sizeof Name, "soak-%04lu.%s", Index, Text ? "txt" : "bin");
    return Name;
}

int MakeSmall(const std::filesystem::path &Dir, unsigned long Count)
{
    std::error_code Error;
    std::filesystem::create_directories(Dir, Error);
    for (unsigned long Index = 1; Index <= Count; ++Index) {
        Stream Random(Index);
        const bool Text = Index % 2 == 1;
        const std::size_t Size = 1 + Random.Next() % MaxSmallSize;
        const std::string Contents = Text ? TextContents(Random, Size) : BinaryContents(Random, Size);
        const std::filesystem::path Path = Dir / SmallName(Index, Text);
        if (!WriteAll(Path, Contents)) {
            std::fprintf(stderr, "soak_files: cannot write %s\n", Path.c_str());
            return 1;
        }
    }
    return 0;
}

int MakeBig(const std::filesystem::path &Path, unsigned long long Size)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Stream Random(0xB16);
    std::vector<uint64_t> Chunk(BigChunk / sizeof(uint64_t));
    for (unsigned long long Left = Size; Left > 0 && Out;) {
        for (uint64_t &Word : Chunk)
            Word = Random.Next();
        const std::size_t Now = Left < BigChunk ? static_cast<std::size_t>(Left) : BigChunk;
        Out.write(reinterpret_cast<const char *>(Chunk.data()), static_cast<std::streamsize>(Now));
        Left -= Now;
    }
    Out.close();
    if (!Out) {
        std::fprintf(stderr, "soak_files: cannot write %s\n", Path.c_str());
        return 1;
    }
    return 0;
}

bool ParseCount(const char *Text, unsigned long long &Value)
{
    char *End = nullptr;
    Value = std::strtoull(Text, &End, 10);
    return *Text >= '0' && *Text <= '9' && *End == '\0';
}

int Usage()
{
    std::fputs("usage: soak_files small DIR COUNT\n"
               "       soak_files big FILE BYTES\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return Usage();
    const std::string_view Kind = argv[1];
    unsigned long long Value = 0;
    if (!ParseCount(argv[3], Value))
        return Usage();
    if (Kind == "small" && Value >= 1 && Value <= 9999)
        return MakeSmall(argv[2], static_cast<unsigned long>(Value));
    if (Kind == "big")
        return MakeBig(argv[2], Value);
    return Usage();
}
