// The transfer face's settings, texts and log lines, as pure functions.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/clock.h"
#include "app/report.h"
#include "forms/transdlg.h"
#include "kermit/kermit.h"
#include "library/face_settings.h"
#include "library/face_text.h"
#include "library/transfer_log.h"
#include "library/transfer_tally.h"
#include "library/transfer_watch.h"
#include "nuxkerm.h"
#include "stderr_capture.h"
#include "stderr_terminal.h"

namespace nuxkerm::library {
namespace {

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
        // A terminal shows the transfer whether or not a display shows the
        // dialog; a display without one has the dialog alone.
        {"on_a_display_and_a_terminal_the_terminal_too", {}, true, true, {K::Terminal, 0, ""}},
        {"on_a_display_elsewhere_the_dialog_alone", {}, true, false, {K::None, 0, ""}},
        {"terminal_asked_for_into_a_pipe", {{"NUXKERM_FACE", "terminal"}}, false, false, {K::Plain, 60, ""}},
        {"none_and_never_and_a_log",
         {{"NUXKERM_FACE", "none"}, {"NUXKERM_GIVE_UP", "0"}, {"NUXKERM_LOG", "/tmp/t.log"}},
         false, true, {K::None, 0, "/tmp/t.log"}},
        {"plain_on_a_display_with_a_time", {{"NUXKERM_FACE", "plain"}, {"NUXKERM_GIVE_UP", "15"}}, true, true,
         {K::Plain, 15, ""}},
        {"unreadable_values_take_the_defaults",
         {{"NUXKERM_FACE", "fancy"}, {"NUXKERM_GIVE_UP", "-5"}, {"NUXKERM_COLLISION", "clobber"},
          {"NUXKERM_HIDDEN", "yes"}},
         false, false, {K::Plain, 60, ""}},
        {"a_taken_name_skipped_hidden_names_allowed", {{"NUXKERM_COLLISION", "skip"}, {"NUXKERM_HIDDEN", "1"}},
         false, false, {K::Plain, 60, "", TCollision::Skip, true}},
        {"a_taken_name_backed_up", {{"NUXKERM_COLLISION", "backup"}}, true, false,
         {K::None, 0, "", TCollision::Backup, false}},
        {"every_control_character_prefixed", {{"NUXKERM_PREFIXING", "all"}}, false, false,
         {K::Plain, 60, "", TCollision::Ask, false, TPrefixing::All}},
        {"prefixing_cautious_as_by_default", {{"NUXKERM_PREFIXING", "cautious"}}, false, false,
         {K::Plain, 60, "", TCollision::Ask, false, TPrefixing::Cautious}},
        // Whoever set it meant more prefixed than the default.
        {"unreadable_prefixing_prefixes_all", {{"NUXKERM_PREFIXING", "ALL"}}, false, false,
         {K::Plain, 60, "", TCollision::Ask, false, TPrefixing::All}},
    };
    for (const auto &R : Rows) {
        const auto Get = [&R](const char *Name) -> const char * {
            const auto It = R.Env.find(Name);
            return It == R.Env.end() ? nullptr : It->second.c_str();
        };
        EXPECT_EQ(ReadFaceSettings(Get, R.Display, R.Terminal), R.Expected) << R.Name;
    }
}

// The give-up time is bounded as the host's option is: a count beyond a day
// would overflow the milliseconds the stand-in counts in (4294968 s gave up
// after 0.8 s). A value not taken leaves the default and says so.
TEST(FaceSettings, AValueNotTakenKeepsTheDefaultAndIsSaid)
{
    const struct {
        const char *Name;
        std::map<std::string, std::string> Env;
        bool Display;
        uint32_t GiveUp;
        std::string Warning;
    } Rows[] = {
        {"a_day_is_the_longest", {{"NUXKERM_GIVE_UP", "86400"}}, false, 86400, ""},
        {"what_overflowed", {{"NUXKERM_GIVE_UP", "4294968"}}, false, 60,
         "NUXKERM_GIVE_UP '4294968' is not a number of seconds from 0 (never) to 86400; the default, 60 s, is used"},
        {"beyond_a_day_on_a_display", {{"NUXKERM_GIVE_UP", "86401"}}, true, 0,
         "NUXKERM_GIVE_UP '86401' is not a number of seconds from 0 (never) to 86400; the default, never, is used"},
        {"both_unreadable", {{"NUXKERM_FACE", "fancy"}, {"NUXKERM_GIVE_UP", "-5"}}, false, 60,
         "NUXKERM_FACE 'fancy' is not auto, terminal, plain or none; auto is used; NUXKERM_GIVE_UP '-5' is not a "
         "number of seconds from 0 (never) to 86400; the default, 60 s, is used"},
        {"prefixing_unreadable", {{"NUXKERM_PREFIXING", "some"}}, false, 60,
         "NUXKERM_PREFIXING 'some' is not cautious or all; all is used"},
        {"unset_says_nothing", {}, false, 60, ""},
    };
    for (const auto &R : Rows) {
        const auto Get = [&R](const char *Name) -> const char * {
            const auto It = R.Env.find(Name);
            return It == R.Env.end() ? nullptr : It->second.c_str();
        };
        std::string Warning = "left over";
        EXPECT_EQ(ReadFaceSettings(Get, R.Display, false, &Warning).GiveUpSeconds, R.GiveUp) << R.Name;
        EXPECT_EQ(Warning, R.Warning) << R.Name;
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

// While the transfer stands still the status line says it waits, and for
// how long, instead of a rate that only falls.
TEST(FaceText, AStatusLineThatWaitsSaysSo)
{
    const struct {
        const char *Name;
        uint32_t WaitingMs;
        uint16_t Retries;
        const char *Shown;
    } Rows[] = {
        {"moving", 1200, 0, "report.txt  40960/81393 bytes  50%  3690 bytes/s  0:11  0:10 left"},
        {"a_reply_timeout_long", 5000, 0, "report.txt  40960/81393 bytes  50%  waiting for the peer: 5 s"},
        {"sent_again", 15400, 3, "report.txt  40960/81393 bytes  50%  waiting for the peer: 15 s, retry 3"},
    };
    for (const auto &R : Rows) {
        const TFileFigures F{.Name = "report.txt",
                             .Bytes = 40960,
                             .Size = 81393,
                             .ElapsedMs = 11100,
                             .WaitingMs = R.WaitingMs,
                             .Retries = R.Retries};
        EXPECT_EQ(StatusText(F, 200), R.Shown) << R.Name;
    }
}

TEST(TransferLog, OneLinePerFileWithItsFieldsInOrder)
{
    const TLogEntry E{.When = 1798113600, // 2026-12-24 12:00:00 UTC
                      .Direction = "receive",
                      .LineName = "REPORT.TXT",
                      .LocalName = "report\t.txt",
                      .Bytes = 81393,
                      .ElapsedMs = 22150,
                      .Result = "failed",
                      .Reason = "no answer from the peer for 60 s"};
    EXPECT_EQ(LogLine(E), "2026-12-24T12:00:00Z\treceive\tREPORT.TXT\treport%09.txt\t81393\t22.1\tfailed\t"
                          "no answer from the peer for 60 s\n");
}

// A name a peer chose reaches the log quoted once: no line runs anything
// when a shell reads it (the log's name planted as a link to a script),
// and each field reads back exactly.
TEST(TransferLog, NoLineRunsAnythingInAShell)
{
    const struct {
        std::string Field, Quoted;
    } Fields[] = {
        {"x;touch pwned;#", "x%3Btouch pwned%3B%23"},
        {"$(touch pwned)", "%24%28touch pwned%29"},
        {"`touch pwned`", "%60touch pwned%60"},
        {"a|touch pwned", "a%7Ctouch pwned"},
        {"a&&touch pwned", "a%26%26touch pwned"},
        {"a\ntouch pwned", "a%0Atouch pwned"},
        {"'\"x>pwned", "%27%22x%3Epwned"},
        {"50% done\t\\x09", "50%25 done%09%5Cx09"},
        {"r\xC3\xA9sum\xC3\xA9.txt", "r%C3%A9sum%C3%A9.txt"},
    };
    char Template[] = "/tmp/nuxkerm-log-shell-XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    const std::string Dir = Template;
    for (const auto &F : Fields) {
        SCOPED_TRACE(F.Field);
        EXPECT_EQ(LogField(F.Field), F.Quoted);
        const std::string Line = LogLine({.When = 0, .Direction = "receive", .LineName = F.Field,
                                          .LocalName = F.Field, .Bytes = 1, .ElapsedMs = 0, .Result = "failed",
                                          .Reason = F.Field});
        const std::string Script = Dir + "/script";
        std::FILE *Out = std::fopen(Script.c_str(), "w");
        ASSERT_NE(Out, nullptr);
        std::fputs(Line.c_str(), Out);
        std::fclose(Out);
        const std::string Command = "cd " + Dir + " && /bin/sh ./script >/dev/null 2>&1";
        EXPECT_NE(std::system(Command.c_str()), -1);
        EXPECT_NE(::access((Dir + "/pwned").c_str(), F_OK), 0) << Line;
    }
    std::filesystem::remove_all(Dir);
}

// The log is appended to only where it is a regular file of this user with
// one name, reached through no link, in a folder others may not write or
// that is sticky; otherwise the file at the name and what it leads to stay
// as they were, and the reason is given.
TEST(TransferLog, WrittenOnlyToTheUsersOwnFile)
{
    namespace fs = std::filesystem;
    char Template[] = "/tmp/nuxkerm-log-open-XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    const fs::path Dir = Template;
    const fs::path Target = Dir / "bashrc";
    const fs::path Shared = Dir / "shared";
    const fs::path Sticky = Dir / "sticky";
    fs::create_directory(Shared);
    fs::permissions(Shared, fs::perms(0777));
    fs::create_directory(Sticky);
    fs::permissions(Sticky, fs::perms(01777));
    const auto Write = [](const fs::path &P, const std::string &Text) { std::ofstream(P) << Text; };
    const bool Root = ::geteuid() == 0;
    const struct {
        const char *Name;
        fs::path Log;
        std::function<void(const fs::path &Log)> Plant;
        std::string Refusal; // empty: written
    } Rows[] = {
        {"new_file", Dir / "new.log", [](const fs::path &) {}, ""},
        {"own_file", Dir / "own.log", [&](const fs::path &L) { Write(L, "before\n"); }, ""},
        {"symbolic_link", Dir / "link.log", [&](const fs::path &L) { fs::create_symlink(Target, L); },
         "a symbolic link"},
        {"dangling_link", Dir / "dangling.log",
         [&](const fs::path &L) { fs::create_symlink(Dir / "made-by-link", L); }, "a symbolic link"},
        {"hard_link", Dir / "hard.log", [&](const fs::path &L) { fs::create_hard_link(Target, L); },
         "has another name (a hard link)"},
        {"fifo", Dir / "fifo.log", [](const fs::path &L) { ::mkfifo(L.c_str(), 0600); }, "not a regular file"},
        {"folder_others_may_write", Shared / "t.log", [](const fs::path &) {}, "in a folder others may write"},
        {"own_file_in_a_sticky_folder", Sticky / "t.log", [&](const fs::path &L) { Write(L, ""); }, ""},
        {"another_users_file", Dir / "theirs.log",
         [&](const fs::path &L) {
             Write(L, "");
             if (Root) {
                 EXPECT_EQ(::chown(L.c_str(), 65534, 65534), 0);
             }
         },
         Root ? "owned by another user" : ""},
    };
    for (const auto &R : Rows) {
        SCOPED_TRACE(R.Name);
        Write(Target, "the user's own\n");
        R.Plant(R.Log);
        std::string Error;
        const TLogEntry E{.When = 0, .Direction = "receive", .LineName = "x;cmd;#", .LocalName = "x",
                          .Bytes = 1, .ElapsedMs = 0, .Result = "done", .Reason = ""};
        EXPECT_EQ(AppendToLog(R.Log.string(), E, Error), R.Refusal.empty()) << Error;
        EXPECT_EQ(Error, R.Refusal);
        std::ifstream In(Target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), "the user's own\n");
        EXPECT_FALSE(fs::exists(Dir / "made-by-link"));
        if (R.Refusal.empty()) {
            std::ifstream Log(R.Log);
            const std::string Text(std::istreambuf_iterator<char>(Log), {});
            EXPECT_NE(Text.find(LogLine(E)), std::string::npos) << Text;
        }
    }
    fs::remove_all(Dir);
}

// The closing line names what the call was: a server counts what it sent,
// a plain receive or a GET only what it took.
TEST(TransferTally, TheClosingLineFitsTheRole)
{
    TTransferTally Tally;
    Tally.Add({TFileDirection::Received, "a.txt", "a.txt", 5, TFileResult::Done, {}}, false);
    Tally.Add({TFileDirection::Received, "b.txt", "", 0, TFileResult::Refused, "no room"}, false);
    EXPECT_EQ(Tally.ServerLine({.Server = true, .PeerEnded = true}, {}), "Server: 1 received, 0 sent, 1 failed (1 refused)");
    EXPECT_EQ(Tally.ServerLine({.Server = true, .Client = true, .PeerEnded = true}, {}),
              "Receive: 1 received, 1 failed (1 refused)");
    EXPECT_EQ(Tally.ServerLine({.Server = true, .Client = true}, "stopped by SIGINT"),
              "Receive: 1 received, 1 failed (1 refused); stopped by SIGINT");
}

// An engine and its dialog watched on the terminal face, standard error a
// terminal meanwhile.
struct TTerminalWatch {
    explicit TTerminalWatch(bool Server, uint32_t GiveUpSeconds = 0)
    {
        Kermit.SetFrameWriter([](const uint8_t *, uint16_t) {});
        Kermit.ServerMode = Server;
        Dialog.AttachKermit(&Kermit);
        Watch = std::make_unique<TTransferWatch>(
            Dialog, Kermit, TFaceSettings{.Face = TFaceKind::Terminal, .GiveUpSeconds = GiveUpSeconds, .LogPath = {}});
    }

    forms::TFileTransfer Dialog;
    TKermit Kermit;
    test::StderrTerminal Err;
    std::unique_ptr<TTransferWatch> Watch; // goes first
};

// A file the server receives shows percent and time left once the sender
// has told its length (its attributes come after the file header).
TEST(TransferWatch, AReceivedFileShowsPercentOnceItsLengthIsKnown)
{
    ASSERT_NE(app::EnsureCoreApplication(), nullptr);
    app::SimulatedClock Clock;
    const app::ScopedClock Use(Clock);
    TTerminalWatch W(true);
    TKermit &Kermit = W.Kermit;
    Kermit.OnFileName(&Kermit, "in.bin");
    Kermit.OnProgress(&Kermit, 0);
    Kermit.FileLength = 2000;
    Clock.Advance(500); // the status line follows at most four times a second
    Kermit.OnProgress(&Kermit, 1000);
    const std::string Shown = W.Err.Take();
    EXPECT_NE(Shown.find("in.bin  0 bytes"), std::string::npos) << Shown;
    EXPECT_NE(Shown.find("in.bin  1000/2000 bytes  50%"), std::string::npos) << Shown;
    EXPECT_EQ(W.Dialog.Caption(forms::TTransferCaption::Bytes), "1000");
}

// What others write to standard error while the terminal face shows a
// status line comes out on a line of its own, with its text as it is, and
// the status line comes back after it.
TEST(TransferWatch, AMessageUnderTheStatusLineTakesALineOfItsOwn)
{
    ASSERT_NE(app::EnsureCoreApplication(), nullptr);
    app::SimulatedClock Clock;
    const app::ScopedClock Use(Clock);
    const struct {
        const char *Name;
        std::function<void(TKermit &)> Say;
        std::string Said;
    } Rows[] = {
        {"the_dialogs_notice",
         [](TKermit &K) { K.OnNotice(&K, "a\tb.txt: a hidden name; stored as _b.txt"); },
         "nuxkerm: a\\x09b.txt: a hidden name; stored as _b.txt"},
        {"an_error_report", [](TKermit &) { app::ReportError("line hung up"); }, "nuxkerm: line hung up"},
        {"a_name_in_an_error_report", [](TKermit &) { app::ReportError("in\033]0;x\007.txt: full"); },
         "nuxkerm: in\\x1b]0;x\\x07.txt: full"},
        {"the_settings_warning",
         [](TKermit &) {
             HostFaceSettings().Face = "fancy";
             CurrentFaceSettings();
             HostFaceSettings().Face.reset();
         },
         "nuxkerm: NUXKERM_FACE 'fancy' is not auto, terminal, plain or none; auto is used"},
        {"the_settings_dialog_without_a_display",
         [](TKermit &) {
             DCB Settings{};
             COMMSETTINGS(&Settings);
         },
         "nuxkerm: the Communication Settings dialog needs a display; the settings stay as they are"},
    };
    app::InstallDialogErrorReporter();
    for (const auto &Row : Rows) {
        SCOPED_TRACE(Row.Name);
        TTerminalWatch W(true);
        W.Watch->BeginCall();
        W.Kermit.OnFileName(&W.Kermit, "in.bin");
        W.Kermit.OnProgress(&W.Kermit, 100);
        const std::string Status = "\rin.bin  100 bytes  100000 bytes/s  0:00\033[K";
        ASSERT_EQ(W.Err.Take(), Status);
        Row.Say(W.Kermit);
        EXPECT_EQ(W.Err.Take(), "\r\033[K" + Row.Said + "\n" + Status);
        W.Watch->EndCall();
    }
    app::setErrorReporter({});
}

// A clock on which the watch's ticker comes when its time has come and not
// before: the test moves the time on to each wake-up the ticker asks for
// (the simulated clock's timers look again every 200 ms of real time, which
// hides a ticker that asks for too late a wake-up).
class TTickerClock final : public app::Clock {
public:
    uint32_t TickCount() override { return Now; }
    void Sleep(uint32_t Ms) override { Now += Ms; }
    void Idle(uint32_t) override {}
    uint32_t TimerMs(uint32_t Ms) const override
    {
        Asked = Ms;
        return 0;
    }
    // To the ticker's wake-up, which then comes.
    void RunToTicker()
    {
        Now += Asked.value_or(0);
        Asked.reset();
        for (int Turn = 0; Turn < 10 && !Asked; ++Turn)
            QCoreApplication::processEvents();
    }

    uint32_t Now = 0;
    mutable std::optional<uint32_t> Asked;
};

// A send whose Send-Init goes unanswered (no data has moved, the engine
// sends it again) says on the status line that it waits, and how long.
TEST(TransferWatch, ASendWaitingAtItsSendInitSaysSo)
{
    ASSERT_NE(app::EnsureApplication(), nullptr);
    TTickerClock Clock;
    const app::ScopedClock Use(Clock);
    TTerminalWatch W(false, 60);
    W.Watch->BeginCall();
    W.Watch->SendStarting("first.bin");
    W.Kermit.UnansweredWaits = 3;
    for (int Wake = 0; Wake < 100 && Clock.Now < 15000; ++Wake)
        Clock.RunToTicker();
    EXPECT_EQ(Clock.Now, 15000u);
    const std::string Shown = W.Err.Take();
    EXPECT_NE(Shown.find("\rfirst.bin  0 bytes  waiting for the peer: 15 s, retry 3\033[K"), std::string::npos)
        << Shown;
    W.Watch->EndCall();
}

// The engine's file outcomes folded by the watch: each event sequence and
// the lines the face says, the log lines and the call's result it gives
// (the host exits 0 for "done", 1 otherwise).
TEST(TransferWatch, OutcomesFoldIntoTheFaceTheLogAndTheResult)
{
    ASSERT_NE(app::EnsureCoreApplication(), nullptr);
    app::SimulatedClock Clock;
    const app::ScopedClock Use(Clock);
    using R = TFileResult;
    const auto Sent = [](const std::string &Name, R Result = R::Done, const std::string &Why = {}) {
        return TFileOutcome{TFileDirection::Sent, Name, Name, 100, Result, Why};
    };
    const auto Got = [](const std::string &Name, const std::string &Kept, uint64_t Bytes, R Result = R::Done,
                        const std::string &Why = {}) {
        return TFileOutcome{TFileDirection::Received, Name, Kept, Bytes, Result, Why};
    };
    struct Step {
        // The engine's file header, then Act, then this end.
        std::optional<TFileOutcome> Ends;
        std::function<void(TTransferWatch &, TKermit &)> Act;
    };
    const struct Row {
        const char *Name;
        bool Server;
        std::vector<Step> Steps;
        bool PeerEnded; // the client's FINISH or BYE
        std::vector<std::string> Said;
        std::vector<std::string> Logged; // from the direction on
        const char *Result;
    } Rows[] = {
        {"wildcard_get_serves_every_file",
         true,
         {{Sent("a.txt"), {}}, {Sent("b.txt"), {}}, {Sent("c.txt"), {}}},
         true,
         {"a.txt: 100 bytes", "b.txt: 100 bytes", "c.txt: 100 bytes", "Server: 0 received, 3 sent, 0 failed\n"},
         {"serve\ta.txt\ta.txt\t100\t0.0\tdone\t\n", "serve\tb.txt\tb.txt\t100\t0.0\tdone\t\n",
          "serve\tc.txt\tc.txt\t100\t0.0\tdone\t\n"},
         "done"},
        {"refused_for_room",
         true,
         {{Got("huge.iso", "", 0, R::Refused, "9 bytes do not fit in the 1 bytes free in ."), {}}},
         true,
         {"huge.iso: refused: 9 bytes do not fit", "Server: 0 received, 0 sent, 1 failed (1 refused)\n"},
         {"receive\thuge.iso\t\t0\t0.0\trefused\t9 bytes do not fit in the 1 bytes free in .\n"},
         "failed"},
        {"discarded_by_the_sender",
         true,
         {{Got("d.bin", "d.bin.part", 4, R::Discarded, "the sender discarded it"), {}}},
         true,
         {"d.bin: discarded by the sender after 4 bytes", "Server: 0 received, 0 sent, 1 failed (1 discarded)\n"},
         {"receive\td.bin\td.bin.part\t4\t0.0\tdiscarded\tthe sender discarded it\n"},
         "failed"},
        {"full_disk_then_another_file",
         true,
         {{Got("big.bin", "big.bin.part", 1500, R::Failed, "File too large"), {}}, {Got("next.txt", "next.txt", 4), {}}},
         true,
         {"big.bin: stopped after 1500 bytes in 0.0 s: File too large", "Server: 1 received, 0 sent, 1 failed\n"},
         {"receive\tbig.bin\tbig.bin.part\t1500\t0.0\tfailed\tFile too large\n",
          "receive\tnext.txt\tnext.txt\t4\t0.0\tdone\t\n"},
         "failed"},
        {"bye_is_a_normal_end",
         true,
         {{Got("IN.TXT", "in.txt", 7), {}}},
         true,
         {"Server: 1 received, 0 sent, 0 failed\n"},
         {"receive\tIN.TXT\tin.txt\t7\t0.0\tdone\t\n"},
         "done"},
        {"server_ended_by_a_signal",
         true,
         {{std::nullopt, [](TTransferWatch &W, TKermit &) { W.PressAbort("stopped by SIGINT", false); }}},
         false,
         {"Server: 0 received, 0 sent, 0 failed; stopped by SIGINT\n"},
         {},
         "stopped"},
        {"send_completes_after_the_give_up",
         false,
         {{Sent("late.bin"),
           [](TTransferWatch &W, TKermit &) { W.PressAbort("no answer from the peer for 60 s", true); }}},
         false,
         {"late.bin: 100 bytes"},
         {"send\tlate.bin\tlate.bin\t100\t0.0\tdone\t\n"},
         "done"},
        {"send_the_give_up_stops",
         false,
         {{Sent("gone.bin", R::Stopped, "the transfer was stopped"),
           [](TTransferWatch &W, TKermit &) { W.PressAbort("no answer from the peer for 60 s", true); }}},
         false,
         {"gone.bin: stopped after 100 bytes in 0.0 s: no answer from the peer for 60 s"},
         {"send\tgone.bin\tgone.bin\t100\t0.0\tfailed\tno answer from the peer for 60 s\n"},
         "failed"},
        {"names_escaped_once",
         true,
         {{Got("a\tb", "a\tb", 1), {}}},
         true,
         {"a\\x09b: 1 bytes"},
         {"receive\ta%09b\ta%09b\t1\t0.0\tdone\t\n"},
         "done"},
    };
    std::string Dir = (std::filesystem::temp_directory_path() / "nuxkerm-fold-XXXXXX").string();
    ASSERT_NE(::mkdtemp(Dir.data()), nullptr);
    for (const Row &Case : Rows) {
        SCOPED_TRACE(Case.Name);
        const std::string Log = Dir + "/" + Case.Name + ".log";
        forms::TFileTransfer Dialog;
        TKermit Kermit;
        Kermit.SetFrameWriter([](const uint8_t *, uint16_t) {});
        Kermit.ServerMode = Case.Server;
        Kermit.Sending = !Case.Server;
        Dialog.AttachKermit(&Kermit);
        TTransferWatch Watch(Dialog, Kermit, {.Face = TFaceKind::Plain, .GiveUpSeconds = 0, .LogPath = Log});
        test::StderrCapture Err;
        Watch.BeginCall();
        for (const Step &S : Case.Steps) {
            if (!S.Ends) {
                S.Act(Watch, Kermit);
                continue;
            }
            // The file starts under the name it is meant to take.
            const TFileOutcome &O = *S.Ends;
            std::string Name = O.LocalName.empty() ? O.LineName : O.LocalName;
            if (Name.ends_with(".part"))
                Name.resize(Name.size() - 5);
            Kermit.Sending = O.Direction == TFileDirection::Sent;
            Kermit.RecvLineName = O.LineName;
            if (!Case.Server)
                Watch.SendStarting(Name);
            else
                Kermit.OnFileName(&Kermit, Name);
            if (S.Act)
                S.Act(Watch, Kermit);
            Kermit.OnOutcome(&Kermit, O);
        }
        Kermit.PeerEnded = Case.PeerEnded;
        if (Case.Server)
            Watch.ServerEnded();
        else
            Watch.SendEnded();
        Watch.EndCall();
        const std::string Said = Err.Take();
        for (const std::string &Line : Case.Said)
            EXPECT_NE(Said.find(Line), std::string::npos) << Line << " in:\n" << Said;
        std::ifstream In(Log);
        std::vector<std::string> Logged;
        for (std::string Line; std::getline(In, Line);)
            Logged.push_back(Line.substr(Line.find('\t') + 1) + "\n"); // past the time
        EXPECT_EQ(Logged, Case.Logged);
        EXPECT_EQ(Watch.Outcome(), Case.Result);
    }
    std::filesystem::remove_all(Dir);
}

} // namespace
} // namespace nuxkerm::library
