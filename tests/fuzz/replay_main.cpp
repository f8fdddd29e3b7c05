// Runs a fuzz target over files, without libFuzzer: the regression run of
// the committed corpus in every build. Arguments are files or directories
// (taken recursively); it fails when they hold no file at all, so that a
// corpus that went missing does not pass for a clean one.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size);

int main(int argc, char **argv)
{
    namespace fs = std::filesystem;
    // Read first: the target changes the current directory.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> Inputs;
    for (int I = 1; I < argc; ++I) {
        std::vector<fs::path> Files;
        if (fs::is_directory(argv[I])) {
            for (const auto &E : fs::recursive_directory_iterator(argv[I]))
                if (E.is_regular_file())
                    Files.push_back(E.path());
        } else {
            Files.emplace_back(argv[I]);
        }
        std::sort(Files.begin(), Files.end());
        for (const fs::path &P : Files) {
            std::ifstream In(P, std::ios::binary);
            if (!In) {
                std::fprintf(stderr, "cannot read %s\n", P.c_str());
                return 2;
            }
            Inputs.emplace_back(P.string(), std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {}));
        }
    }
    if (Inputs.empty()) {
        std::fprintf(stderr, "no input files\n");
        return 2;
    }
    for (const auto &[Name, Bytes] : Inputs) {
        std::fprintf(stderr, "%s (%zu bytes)\n", Name.c_str(), Bytes.size());
        // A copy of exactly the input's size, as libFuzzer hands it over.
        const std::vector<uint8_t> Copy = Bytes;
        LLVMFuzzerTestOneInput(Copy.data(), Copy.size());
    }
    std::fprintf(stderr, "%zu inputs ran\n", Inputs.size());
    return 0;
}
