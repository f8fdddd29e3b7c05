// The fault matrix: transfers through the virtual line at 38400 bps under
// noise, garbage, silence, a vanished peer and the user's Abort, with
// C-Kermit and with our own engine on the far end. Real time: these are
// transfers on a line, each bounded by a deadline after which the test
// presses Abort itself.
//
// By default the CI run: the rows marked Short, 16 KiB files. With
// NUXKERM_FAULTS=full every row, with files of NUXKERM_FAULTS_SIZE bytes
// (256 KiB unless set). With NUXKERM_FAULTS_ROWS=PATH each case appends its
// table row there (scripts/faults.sh builds the table from them).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "case_run.h"
#include "fault_case.h"
#include "scratch_dir.h"
#include "table_row.h"

namespace nuxkerm::faults {

// Found by the test's printer through FaultCase's namespace.
void PrintTo(const FaultCase &Case, std::ostream *Out);
void PrintTo(const FaultCase &Case, std::ostream *Out) { *Out << Case.Name; }

namespace {

// Abort must end a transfer within this, whatever it was doing: the longest
// wait that processes no messages is a 1000 ms pause.
constexpr double kAbortEndsWithinSeconds = 5;

bool FullRun()
{
    const char *Mode = std::getenv("NUXKERM_FAULTS");
    return Mode && std::string(Mode) == "full";
}

uint64_t FileSize()
{
    if (!FullRun())
        return 16 * 1024;
    const char *Size = std::getenv("NUXKERM_FAULTS_SIZE");
    return Size && *Size ? std::strtoull(Size, nullptr, 10) : 256 * 1024;
}

std::vector<FaultCase> SelectedCases()
{
    std::vector<FaultCase> Cases;
    for (const FaultCase &C : AllCases())
        if (FullRun() || C.Short)
            Cases.push_back(C);
    return Cases;
}

bool CKermitInstalled() { return std::system("command -v kermit >/dev/null 2>&1") == 0; }

// Appends the row in one write, so that shards running side by side do not
// interleave; the case's place in the matrix goes first, for sorting.
void RecordRow(const FaultCase &Case, const CaseOutcome &Out)
{
    const char *Path = std::getenv("NUXKERM_FAULTS_ROWS");
    if (!Path || !*Path)
        return;
    std::size_t Index = 0;
    while (Index < AllCases().size() && AllCases()[Index].Name != Case.Name)
        ++Index;
    char Prefix[16];
    std::snprintf(Prefix, sizeof Prefix, "%03zu\t", Index);
    const std::string Line = Prefix + TableRow(Case, Out);
    const int Fd = ::open(Path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (Fd < 0)
        return;
    [[maybe_unused]] const ssize_t N = ::write(Fd, Line.data(), Line.size());
    ::close(Fd);
}

// Should a case not come back at all (a wait that Abort cannot end), the
// process is ended with a message rather than left hanging.
class HangWatch {
public:
    HangWatch(std::string Name, double Seconds)
        : FThread([this, Name = std::move(Name), Seconds] {
              std::unique_lock Lock(FMutex);
              if (!FDone.wait_for(Lock, std::chrono::duration<double>(Seconds), [this] { return FFinished; })) {
                  std::fprintf(stderr, "fault case %s did not end within %.0f s: hung\n", Name.c_str(), Seconds);
                  std::_Exit(97);
              }
          })
    {
    }
    ~HangWatch()
    {
        {
            std::lock_guard Lock(FMutex);
            FFinished = true;
        }
        FDone.notify_all();
        FThread.join();
    }
    HangWatch(const HangWatch &) = delete;
    HangWatch &operator=(const HangWatch &) = delete;

private:
    std::mutex FMutex;
    std::condition_variable FDone;
    bool FFinished = false;
    std::thread FThread;
};

class FaultMatrix : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultMatrix, EndsInBoundsAndNeverPassesOffABrokenFile)
{
    const FaultCase &Case = GetParam();
    if (Case.Pair != Ends::OursToOurs && !CKermitInstalled())
        GTEST_SKIP() << "C-Kermit is not installed";
    interop::ScratchDir Scratch("nuxkerm-faults");
    CaseSettings Settings;
    Settings.FileSize = FileSize();
    Settings.Work = Scratch.Sub(Case.Name);

    CaseOutcome Out;
    {
        const HangWatch Watch(Case.Name, TransferDeadlineSeconds(Case, Settings.FileSize) + 120);
        Out = RunCase(Case, Settings);
    }
    RecordRow(Case, Out);
    const std::string Row = TableRow(Case, Out);
    std::cout << Row;

    // Both ends agree on the CRC, which no damage of these lines gets
    // through in any likelihood: a damaged packet taken is a fault.
    EXPECT_TRUE(Out.UndetectedDamage.empty()) << "damage passed the block check\n" << Row;
    if (Out.AnySuccess()) {
        EXPECT_TRUE(Out.Identical) << "reported as a success, but the file received differs\n" << Row;
    }
    // C-Kermit that gave up and exited on its own, its last word lost on the
    // line or never sent, is gone for good as a hung-up line is: only the
    // user can tell, and the Abort must then end the transfer.
    const bool FarEndQuit = Out.PeerSucceeded.has_value() && !*Out.PeerSucceeded && !Out.PeerEndedByTest;
    if (Out.AbortedByTest) {
        // A hang-up is told to our end by its port, whatever the far end did.
        EXPECT_TRUE(EndsOnlyByAbort(Case) || (FarEndQuit && Case.What != Fault::HangUp))
            << "the transfer did not end by itself\n" << Row;
        EXPECT_LT(Out.AbortToEndSeconds, kAbortEndsWithinSeconds) << Row;
    }
    EXPECT_TRUE(Out.Stray.empty()) << Row;
    EXPECT_TRUE(Out.SentFileIntact) << Row;
    if (Case.What == Fault::SenderAbort) {
        EXPECT_EQ(Out.OursSucceeded, AbortStillCompletes(Case)) << Row;
    }
    if (HasFailure())
        Scratch.Keep();
}

INSTANTIATE_TEST_SUITE_P(Line, FaultMatrix, ::testing::ValuesIn(SelectedCases()),
                         [](const auto &Info) { return Info.param.Name; });

} // namespace
} // namespace nuxkerm::faults
