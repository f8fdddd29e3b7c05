// Runs a program to its end and collects what it wrote.
#pragma once

#include <string>
#include <vector>

namespace nuxkerm::testing {

struct ProcessResult {
    int ExitStatus = -1; // -1 when it did not exit normally
    std::string Out;
    std::string Err;
};

// Starts Argv[0] with exactly the environment Env ("NAME=value" entries) in
// the directory Cwd, and waits for it. A program still running after a
// generous deadline is killed and reported with ExitStatus -1.
ProcessResult RunProcess(const std::vector<std::string> &Argv, const std::vector<std::string> &Env,
                         const std::string &Cwd);

} // namespace nuxkerm::testing
