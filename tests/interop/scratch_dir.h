// A directory of its own for each run: the files to send, what the peers
// receive, their logs. Removed afterwards unless a failure asks to keep it
// (or NUXKERM_KEEP_SCRATCH is set in the environment).
#pragma once

#include <filesystem>
#include <string>

namespace nuxkerm::interop {

class ScratchDir {
public:
    explicit ScratchDir(const std::string &Prefix = "nuxkerm-interop");
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &Path() const { return FPath; }
    // Path()/Name, created if need be.
    std::filesystem::path Sub(const std::string &Name) const;
    void Keep() { FKeep = true; }

private:
    std::filesystem::path FPath;
    bool FKeep = false;
};

} // namespace nuxkerm::interop
