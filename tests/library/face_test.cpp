// The transfer face's settings, texts and log lines, as pure functions.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/application.h"
#include "app/clock.h"
#include "forms/transdlg.h"
#include "kermit/kermit.h"
#include "library/face_settings.h"
#include "library/face_text.h"
#include "library/transfer_log.h"
#include "library/transfer_watch.h"
#include "stderr_capture.h"

namespace nuxkerm::library {
namespace {

// Without variables, a display gives no face and no time limit, a terminal gives Terminal with 60
// seconds, and a pipe gives Plain with 60. Asking for a terminal face into a pipe still gives
// Plain.
TEST(FaceSettings, TheEnvironmentChoosesAndEachDefaultFitsTheSetting)
{
    using K = TFaceKind;
    const struct {
        const char *Name;
        std::map<std::string, std::string> Env;
        bool Display, Terminal;
        TFaceSettings Expected;
    } Rows[] = {
        {"headless_on_a_terminal", {}, false, true, {K::Terminal, 60, ""}},
        {"headless_into_a_pipe", {}, false, false, {K::Plain, 60, ""}},
        {"on_a_display_the_dialog_alone", {}, true, true, {K::None, 0, ""}},
        {"terminal_asked_for_into_a_pipe", {{"NUXKERM_FACE", "terminal"}}, false, false, {K::Plain, 60, ""}},
        {"none_and_never_and_a_log",
         {{"NUXKERM_FACE", "none"}, {"NUXKERM_GIVE_UP", "0"}, {"NUXKERM_LOG", "/tmp/t.log"}},
         false, true, {K::None, 0, "/tmp/t.log"}},
        {"plain_on_a_display_with_a_time", {{"NUXKERM_FACE", "plain"}, {"NUXKERM_GIVE_UP", "15"}}, true, true,
         {K::Plain, 15, ""}},
        {"unreadable_values_take_the_defaults", {{"NUXKERM_FACE", "fancy"}, {"NUXKERM_GIVE_UP", "-5"}}, false,
         false, {K::Plain, 60, ""}},
    };
    for (const auto &R : Rows) {
        // Stands in for getenv: null when the variable is absent. The pointer stays valid because
        // the map in Rows outlives the call.
        const auto Get = [&R](const char *Name) -> const char * {
            const auto It = R.Env.find(Name);
            return It == R.Env.end() ? nullptr : It->second.c_str();
        };
        EXPECT_EQ(ReadFaceSettings(Get, R.Display, R.Terminal), R.Expected) << R.Name;
    }
}

// At width 60 the figures take 53 columns and the gap before them 2, which leaves 5 for the name:
// "repor".
TEST(FaceText, StatusAndSummaryLines)
{
    // 40960 of 81393 bytes is 50%; over 11.1 s that is 3690 bytes/s. The 40433 bytes left need
    // 10.96 s, shown as 0:10.
    const TFileFigures Sending{.Name = "report.txt", .Bytes = 40960, .Size = 81393, .ElapsedMs = 11100};
    EXPECT_EQ(StatusText(Sending, 200), "report.txt  40960/81393 bytes  50%  3690 bytes/s  0:11  0:10 left");
    // With no size there is neither a percentage nor a time left. 3725 s is 1:02:05, and 5000
    // bytes over it come to 1 byte/s.
    const TFileFigures Receiving{.Name = "in.bin", .Bytes = 5000, .Size = {}, .ElapsedMs = 3725000};
    EXPECT_EQ(StatusText(Receiving, 200), "in.bin  5000 bytes  1 bytes/s  1:02:05");
    // The name gives way to the figures on a narrow terminal.
    EXPECT_EQ(StatusText(Sending, 60), "repor  40960/81393 bytes  50%  3690 bytes/s  0:11  0:10 left");
    const TFileFigures Done{.Name = "report.txt", .Bytes = 81393, .Size = 81393, .ElapsedMs = 22100};
    EXPECT_EQ(SummaryText(Done), "report.txt: 81393 bytes in 22.1 s, 3683 bytes/s");
    // Given a reason, the summary reports the bytes reached and leaves out the rate.
    EXPECT_EQ(SummaryText(Sending, "stopped by SIGINT"),
              "report.txt: stopped after 40960 bytes in 11.1 s: stopped by SIGINT");
}

TEST(TransferLog, OneLinePerFileWithItsFieldsInOrder)
{
    // Tabs separate the fields, so the tab inside LocalName must come out as \x09 or it would add
    // a column. 22150 ms is written as 22.1.
    const TLogEntry E{.When = 1798113600, // 2026-12-24 12:00:00 UTC
                      .Direction = "receive",
                      .LineName = "REPORT.TXT",
                      .LocalName = "report\t.txt",
                      .Bytes = 81393,
                      .ElapsedMs = 22150,
                      .Result = "failed",
                      .Reason = "no answer from the peer for 60 s"};
    EXPECT_EQ(LogLine(E), "2026-12-24T12:00:00Z\treceive\tREPORT.TXT\treport\\x09.txt\t81393\t22.1\tfailed\t"
                          "no answer from the peer for 60 s\n");
}

// A file the server receives shows percent and time left once the sender
// has told its length (its attributes come after the file header).
TEST(TransferWatch, AReceivedFileShowsPercentOnceItsLengthIsKnown)
{
    // Dialog is made of widgets, and Qt needs an application object before the first of them.
    ASSERT_NE(app::EnsureApplication(), nullptr);
    app::SimulatedClock Clock;
    const app::ScopedClock Use(Clock);
    forms::TFileTransfer Dialog;
    TKermit Kermit;
    Kermit.ServerMode = true;
    Dialog.AttachKermit(&Kermit);
    // Declared after Dialog and Kermit, so it is destroyed before the two objects it was given.
    TTransferWatch Watch(Dialog, Kermit, {.Face = TFaceKind::Terminal, .GiveUpSeconds = 0, .LogPath = {}});
    test::StderrCapture Err;
    // The test fires the engine's events by hand. FileLength is set only between the two progress
    // calls, so the first line has no total and the second shows 1000/2000, 50%.
    Kermit.OnFileName(&Kermit, "in.bin");
    Kermit.OnProgress(&Kermit, 0);
    Kermit.FileLength = 2000;
    Clock.Advance(500); // the status line follows at most four times a second
    Kermit.OnProgress(&Kermit, 1000);
    const std::string Shown = Err.Take();
    EXPECT_NE(Shown.find("in.bin  0 bytes"), std::string::npos) << Shown;
    EXPECT_NE(Shown.find("in.bin  1000/2000 bytes  50%"), std::string::npos) << Shown;
    // The dialog must still get the progress event while the watch is in place.
    EXPECT_EQ(Dialog.BytesLabel->text(), "1000");
}

} // namespace
} // namespace nuxkerm::library
