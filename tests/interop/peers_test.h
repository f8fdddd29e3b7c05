// The fixture of the tests that need both Kermit programs on the far end:
// skipped where either is not installed, with a scratch directory holding
// ours/ and theirs/, kept when the test fails.
#pragma once

#include "kermit_command.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

namespace nuxkerm::interop {

class PeersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Installed("kermit") || !Installed("gkermit"))
            GTEST_SKIP() << "C-Kermit or G-Kermit is not installed";
        Ours = Scratch.Sub("ours");
        Theirs = Scratch.Sub("theirs");
    }

    void TearDown() override
    {
        if (HasFailure()) {
            Scratch.Keep();
            std::cerr << "scratch directory kept: " << Scratch.Path() << "\n";
        }
    }

    ScratchDir Scratch;
    std::filesystem::path Ours, Theirs;
};

} // namespace nuxkerm::interop
