// Errors stopped at event boundaries.
#include "app/report.h"
#include "files/files.h"
#include "stderr_capture.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace nuxkerm::app {
namespace {

// Collects reports in a list instead of printing them. The reporter is shared by the process and
// captures this fixture, so TearDown has to replace it before the fixture is destroyed.
class AppReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        setErrorReporter([this](const std::string &Message) { Reported.push_back(Message); });
    }
    void TearDown() override { setErrorReporter({}); }

    std::vector<std::string> Reported;
};

TEST_F(AppReport, RunGuardedReportsWhatLeftTheHandler)
{
    struct Case {
        const char *Name;
        void (*Throw)();
        const char *Expected;
    };
    // One row for each kind of throw: a file error joins name and reason with a colon, memory
    // exhaustion gets a fixed text, and a value that isn't a std::exception, here an int, still
    // gets a message.
    const Case Cases[] = {
        {"file_error_names_file", [] { throw files::FileError("A.TXT", "No such file or directory"); },
         "A.TXT: No such file or directory"},
        {"runtime_error", [] { throw std::runtime_error("line dropped"); }, "line dropped"},
        {"out_of_memory", [] { throw std::bad_alloc(); }, "out of memory"},
        {"not_a_std_exception", [] { throw 42; }, "unknown error"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Emptied for each row, so a size of 1 proves exactly one report per exception.
        Reported.clear();
        EXPECT_FALSE(RunGuarded(C.Throw));
        ASSERT_EQ(Reported.size(), 1u);
        EXPECT_EQ(Reported[0], C.Expected);
    }
}

TEST_F(AppReport, RunGuardedRunsACompletingHandlerSilently)
{
    int Runs = 0;
    EXPECT_TRUE(RunGuarded([&] { ++Runs; }));
    EXPECT_EQ(Runs, 1);
    EXPECT_TRUE(Reported.empty());
}

TEST_F(AppReport, EmptyExceptionPointerIsReportedNotDereferenced)
{
    // Rethrowing a null exception pointer is undefined behaviour, so ReportException has to handle
    // it before trying.
    ReportException(nullptr);
    ASSERT_EQ(Reported.size(), 1u);
    EXPECT_EQ(Reported[0], "unknown error");
}

TEST(AppReportDefault, WritesToStandardError)
{
    setErrorReporter({});
    test::StderrCapture Capture;
    EXPECT_FALSE(RunGuarded([] { throw files::FileError("B.TXT", "Permission denied"); }));
    // Take also puts standard error back, so the second capture starts from the real stream with
    // an empty file.
    EXPECT_EQ(Capture.Take(), "nuxkerm: B.TXT: Permission denied\n");
    test::StderrCapture Again;
    // The escape byte comes out as the four visible characters \x1b, so a file name can't send
    // control sequences to the terminal.
    EXPECT_FALSE(RunGuarded([] { throw files::FileError("B\x1b[2J.TXT", "Permission denied"); }));
    EXPECT_EQ(Again.Take(), "nuxkerm: B\\x1b[2J.TXT: Permission denied\n") << "a name is printed escaped";
}

TEST(AppReportDefault, FailingReporterFallsBackToStandardError)
{
    // The reporter's own exception must not leave RunGuarded, and the line printed is the first
    // error, not the reporter's.
    setErrorReporter([](const std::string &) { throw std::runtime_error("reporter broke"); });
    test::StderrCapture Capture;
    EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("first"); }));
    EXPECT_EQ(Capture.Take(), "nuxkerm: first\n");
    setErrorReporter({});
}

} // namespace
} // namespace nuxkerm::app
