// The main of the tests that call the exports as a host without Qt does: no
// application object is made here; the first export that needs one makes
// it (on the offscreen platform unless the environment names another).
#include <gtest/gtest.h>

// The application object the library makes lives until the process ends,
// and with it what fontconfig keeps for it: not leaks of ours. Read by the
// leak checker of a sanitizer build, ignored otherwise.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
