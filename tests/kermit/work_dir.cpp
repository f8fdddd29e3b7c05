/*
 * Gives a test an empty current directory for as long as a WorkDir object lives. The constructor
 * builds a work directory inside a parent of its own, remembers the current directory and changes
 * into the new one; the destructor goes back and deletes the tree. The free functions move whole
 * files as raw bytes.
 */
#include "work_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace nuxkerm::testing {

WorkDir::WorkDir()
{
    // One directory per test and process: ctest runs tests side by side.
    const auto *Info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string Leaf = "recv." + std::to_string(::getpid());
    if (Info)
        Leaf += std::string(".") + Info->test_suite_name() + "." + Info->name();
    // A parameterized test has slashes in its names (Suite/0), which would otherwise nest the leaf
    // deeper.
    std::replace(Leaf.begin(), Leaf.end(), '/', '_');
    parent_ = std::filesystem::path(::testing::TempDir()) / Leaf;
    path_ = parent_ / "work";
    // A process id can come round again, so leftovers are cleared.
    std::filesystem::remove_all(parent_);
    std::filesystem::create_directories(path_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
}

WorkDir::~WorkDir()
{
    std::error_code Ignored;
    // Leaves the tree before deleting it; the error_code overloads do not throw from the
    // destructor.
    std::filesystem::current_path(previous_, Ignored);
    std::filesystem::remove_all(parent_, Ignored);
}

std::vector<std::string> WorkDir::List(const std::filesystem::path &Dir)
{
    std::vector<std::string> Names;
    for (const auto &E : std::filesystem::directory_iterator(Dir))
        Names.push_back(E.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::vector<uint8_t> ReadAll(const std::filesystem::path &Path)
{
    std::ifstream In(Path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
}

void WriteAll(const std::filesystem::path &Path, const std::vector<uint8_t> &Content)
{
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char *>(Content.data()), static_cast<std::streamsize>(Content.size()));
}

} // namespace nuxkerm::testing
