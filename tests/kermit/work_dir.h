// A current directory of its own for each test that receives files: the
// engine creates what it receives there, and the directory above it stays
// empty unless the test puts something there, so that a file created
// outside is seen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nuxkerm::testing {

class WorkDir {
public:
    WorkDir();  // makes Parent()/work and changes into it
    ~WorkDir(); // changes back and removes both
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;

    const std::filesystem::path &Path() const { return path_; }
    const std::filesystem::path &Parent() const { return parent_; }

    // The names in Dir, sorted.
    static std::vector<std::string> List(const std::filesystem::path &Dir);

private:
    std::filesystem::path parent_;
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

std::vector<uint8_t> ReadAll(const std::filesystem::path &Path);
void WriteAll(const std::filesystem::path &Path, const std::vector<uint8_t> &Content);

} // namespace nuxkerm::testing
