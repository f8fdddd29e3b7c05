#include "library/transfer_watch.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>

#include "app/clock.h"
#include "app/pump.h"
#include "files/files.h"
#include "files/name_text.h"
#include "forms/transdlg.h"
#include "kermit/kermit.h"
#include "library/call_result.h"
#include "library/quiet_stderr.h"
#include "library/stop_signals.h"
#include "library/terminal_keys.h"
#include "library/transfer_log.h"
#include "library/transfer_session.h"

namespace nuxkerm::library {

namespace {

// The terminal's status line is drawn again at least this often while a
// file goes, so that its rate and time left move on a stalled line, and
// follows progress at most every kStatusEveryMs.
constexpr uint32_t kStatusRefreshMs = 1000;
constexpr uint32_t kStatusEveryMs = 250;
constexpr char kEsc = 27;

std::optional<int64_t> FileSize(const std::string &Path)
{
    struct stat St {};
    if (::stat(Path.c_str(), &St) != 0)
        return std::nullopt;
    return static_cast<int64_t>(St.st_size);
}

std::size_t TerminalWidth()
{
    winsize W{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &W) == 0 && W.ws_col > 10)
        return W.ws_col;
    return 80;
}

} // namespace


TWatchedCall::~TWatchedCall()
{
    // KERMSERVER takes its transfer apart before the call ends.
    if (Watch_ != nullptr && CurrentWatch() == Watch_)
        Watch_->EndCall();
}

TTransferWatch::TTransferWatch(forms::TFileTransfer &Dialog, TKermit &Kermit, TFaceSettings Settings)
    : Dialog_(Dialog), Kermit_(Kermit), Settings_(std::move(Settings)), Ticker_(std::make_unique<QTimer>())
{
    const auto Chain = [](auto &Event, auto Mine) {
        Event = [Theirs = Event, Mine](auto... Args) {
            if (Theirs)
                Theirs(Args...);
            Mine(Args...);
        };
    };
    Chain(Kermit_.OnFileName, [this](TKermit *, const std::string &Name) { FileName(Name); });
    Chain(Kermit_.OnProgress, [this](TKermit *, int32_t Count) { Progress(Count); });
    Chain(Kermit_.OnPacket, [this](TKermit *, uint8_t, char, const uint8_t *, uint16_t) { Packet(); });
    Chain(Kermit_.OnOutcome, [this](TKermit *, const TFileOutcome &O) { FileEnded(O); });
    // The dialog writes notices to standard error itself: the status line
    // makes way first.
    Kermit_.OnNotice = [this, Theirs = Kermit_.OnNotice](TKermit *Sender, const std::string &Text) {
        if (StatusShown_)
            Write("\r\033[K");
        StatusShown_ = false;
        if (Theirs)
            Theirs(Sender, Text);
    };
    Ticker_->setSingleShot(true);
    QObject::connect(Ticker_.get(), &QTimer::timeout, [this] { Tick(); });
}

TTransferWatch::~TTransferWatch()
{
    Ticker_.reset();
    Keys_.reset();
    Signals_.reset();
    Quiet_.reset();
    Kermit_.OnOutcome = nullptr;
    Dialog_.AttachKermit(&Kermit_);
}

void TTransferWatch::BeginCall()
{
    InCall_ = true;
    Width_ = TerminalWidth();
    LastLifeTick_ = app::GetTickCount();
    ArmTicker();
    StoppedByUser_ = false;
    StopReason_.clear();
    StopFailure_ = false;
    Quiet_ = std::make_unique<TQuietStderr>();
    Signals_ = std::make_unique<TStopSignals>([this](int Signal) {
        PressAbort(std::string("stopped by ") + SignalName(Signal), false);
    });
    if (Settings_.Face != TFaceKind::Terminal)
        return;
    Keys_ = std::make_unique<TTerminalKeys>([this](char Key) {
        if (!AskedKeys_.empty()) {
            if (Answer_ == 0 && AskedKeys_.find(Key) != std::string_view::npos) {
                Answer_ = Key;
                return;
            }
            if (Key != kEsc && Key != 'a' && Key != 'A')
                return;
        }
        if (Key == 'a' || Key == 'A' || Key == kEsc)
            PressAbort("aborted", false);
        else if (Key == 'r' || Key == 'R')
            PressRetry();
    });
}

void TTransferWatch::EndCall()
{
    // A send that an error ended before the engine could tell of it.
    if (File_ && File_->Direction == TDirection::Send)
        EndWithoutOutcome("an error stopped the transfer");
    Keys_.reset();
    Signals_.reset();
    Quiet_.reset();
    InCall_ = false;
    TCallRecording::Record(Result(), Counts());
}

void TTransferWatch::SendStarting(const std::string &Path)
{
    File_ = TFile{.Direction = TDirection::Send,
                  .LineName = files::FileNamePart(Path),
                  .LocalName = Path,
                  .Size = FileSize(Path),
                  .StartTick = app::GetTickCount()};
    StopReason_.clear();
    if (Settings_.Face == TFaceKind::Plain)
        Line("Sending " + files::EscapeForTerminal(Path) +
             (File_->Size ? " (" + std::to_string(*File_->Size) + " bytes)" : std::string()));
}

void TTransferWatch::SendEnded()
{
    if (File_)
        EndWithoutOutcome(StopText());
}

void TTransferWatch::FinishEnded()
{
    if (StopReason_.empty())
        return;
    FinishFailed_ = true;
    if (Settings_.Face != TFaceKind::None)
        Line("FINISH: " + StopReason_);
}

void TTransferWatch::ServerEnded()
{
    if (File_)
        EndWithoutOutcome(StopText());
    if (Settings_.Face != TFaceKind::None)
        Line(Tally_.ServerLine(CallEnd(), StopText()));
}

TCallEnd TTransferWatch::CallEnd() const
{
    return {.Server = Kermit_.ServerMode,
            .PeerEnded = Kermit_.PeerEnded,
            .LineGone = Kermit_.LineGone,
            .FinishFailed = FinishFailed_,
            .UserStopped = StoppedByUser_};
}

TCallResult TTransferWatch::Result() const { return Tally_.Result(CallEnd()); }

std::string TTransferWatch::Outcome() const { return CallResultName(Result()); }

void TTransferWatch::PressAbort(const std::string &Why, bool Failure)
{
    if (StopReason_.empty()) {
        StopReason_ = Why;
        StopFailure_ = Failure;
    }
    StoppedByUser_ = StoppedByUser_ || !Failure;
    LastLifeTick_ = app::GetTickCount();
    Dialog_.AbortBtnClick(Dialog_.AbortBtn);
}

void TTransferWatch::PressRetry() { Dialog_.RetryBtnClick(Dialog_.RetryBtn); }

void TTransferWatch::FileName(const std::string &Name)
{
    if (Kermit_.ServerMode) {
        StartServerFile(Name);
        return;
    }
    if (File_)
        File_->LineName = Name;
}

void TTransferWatch::StartServerFile(const std::string &Name)
{
    const bool Serving = Kermit_.Sending;
    File_ = TFile{.Direction = Serving ? TDirection::Serve : TDirection::Receive,
                  .LineName = Serving ? Name : Kermit_.RecvLineName,
                  .LocalName = Name,
                  .Size = Serving ? FileSize(Name) : std::nullopt,
                  .StartTick = app::GetTickCount()};
    if (Settings_.Face != TFaceKind::Plain)
        return;
    const std::string LineName = files::EscapeForTerminal(File_->LineName);
    if (Serving)
        Line("Serving " + files::EscapeForTerminal(Name) +
             (File_->Size ? " (" + std::to_string(*File_->Size) + " bytes)" : std::string()));
    else
        Line("Receiving " + LineName + (File_->LineName != Name ? " as " + files::EscapeForTerminal(Name) : std::string()));
}

void TTransferWatch::Progress(int32_t Count)
{
    if (!File_)
        return;
    // The engine's count is 32 bits and wraps past 2 GiB; the face counts on.
    File_->Bytes = static_cast<uint32_t>(Count);
    // A received file's length is known once its attributes have come.
    if (!File_->Size && Kermit_.FileLength)
        File_->Size = static_cast<int64_t>(*Kermit_.FileLength);
    ShowStatus(false);
}

// A packet that moves nothing on is no sign of life: once the give-up time
// has passed without progress, the stand-in looks at once, from the event
// loop (not inside the dispatch of the packet), rather than at the next
// tick, which a NAK and resend after another may outrun. A packet that
// moves the give-up time on costs no timer of its own: the ticker, when it
// comes, finds that out.
void TTransferWatch::Packet()
{
    LastPacketTick_ = app::GetTickCount();
    if (File_)
        File_->SawPacket = true;
    if (Settings_.GiveUpSeconds != 0 && QuietMs() >= Settings_.GiveUpSeconds * 1000U)
        QTimer::singleShot(0, Ticker_.get(), [this] { GiveUpIfSilent(); });
    else if (!Ticker_->isActive())
        ArmTicker();
}

// Since the transfer last moved on, or the call began or Abort was pressed
// here, whichever is later (ticks wrap: the nearer one is the later).
uint32_t TTransferWatch::QuietMs() const
{
    const uint32_t Now = app::GetTickCount();
    return std::min(Now - LastLifeTick_, Now - Kermit_.LastAdvanceTick);
}

void TTransferWatch::Tick()
{
    GiveUpIfSilent();
    if (File_ && app::GetTickCount() - LastShownTick_ >= kStatusRefreshMs)
        ShowStatus(true);
    ArmTicker();
}

// The ticker runs only for a deadline that can come: the give-up time of a
// transfer under way, and the terminal's status refresh while a file goes.
// An idle server, or one between files, wakes for nothing.
void TTransferWatch::ArmTicker()
{
    if (!Ticker_)
        return;
    const uint32_t Now = app::GetTickCount();
    std::optional<uint32_t> Due;
    auto Sooner = [&](uint32_t At) {
        const uint32_t In = static_cast<int32_t>(At - Now) > 0 ? At - Now : 0;
        Due = Due ? std::min(*Due, In) : In;
    };
    if (Settings_.GiveUpSeconds != 0 && InTransfer() && !Kermit_.Aborted) {
        const uint32_t Limit = Settings_.GiveUpSeconds * 1000U;
        const uint32_t Quiet = QuietMs();
        // While the File Already Exists question is open the give-up time
        // waits; the ticker looks again once a second.
        Sooner(Now + (Kermit_.InDialog ? kStatusRefreshMs : Quiet < Limit ? Limit - Quiet : 0));
    }
    if (File_ && Settings_.Face == TFaceKind::Terminal)
        Sooner(LastShownTick_ + kStatusRefreshMs);
    if (!Due) {
        Ticker_->stop();
        return;
    }
    Ticker_->start(static_cast<int>(app::clock().TimerMs(std::max<uint32_t>(*Due, 1))));
}

bool TTransferWatch::InTransfer() const { return Kermit_.ServerMode ? File_.has_value() : InCall_; }

// A server waiting for its first packet, or between files, is not in a
// transfer and waits; a file that the peer leaves unfinished fails (the
// engine keeps it as incomplete at once), and the server waits for the
// next. A send, or a file the server is sending, is stopped.
void TTransferWatch::GiveUpIfSilent()
{
    // An open File Already Exists question has a time of its own, after
    // which it takes the unattended answer.
    if (Settings_.GiveUpSeconds == 0 || !InTransfer() || Kermit_.Aborted || Kermit_.InDialog)
        return;
    const uint32_t Now = app::GetTickCount();
    const uint32_t Limit = Settings_.GiveUpSeconds * 1000U;
    if (QuietMs() < Limit)
        return;
    // A peer that answers with NAKs, repeats or packets out of turn keeps
    // the line busy but the transfer where it was.
    const bool Answers = Now - LastPacketTick_ < Limit;
    const std::string Why = (Answers ? "no progress with the peer for " : "no answer from the peer for ") +
                            std::to_string(Settings_.GiveUpSeconds) + " s";
    if (Kermit_.ServerMode && File_->Direction == TDirection::Receive) {
        LastLifeTick_ = Now;
        Kermit_.GiveUpReceiving(Why);
        if (File_)
            EndWithoutOutcome(Why);
        return;
    }
    PressAbort(Why, true);
}

std::string TTransferWatch::StopText() const
{
    if (!StopReason_.empty())
        return StopReason_;
    if (Kermit_.LineGone)
        return kLineHungUpText;
    return "aborted";
}

// The engine tells a stop of its own (Abort) as stopped; whoever pressed it
// here knows why, and a stand-in's press is the transfer's failure.
void TTransferWatch::FileEnded(const TFileOutcome &Told)
{
    TFileOutcome O = Told;
    if (O.Result == TFileResult::Stopped && !StopReason_.empty()) {
        O.Reason = StopReason_;
        if (StopFailure_)
            O.Result = TFileResult::Failed;
    }
    const bool Serving = O.Direction == TFileDirection::Sent && Kermit_.ServerMode;
    // A receiver that is no server ends after its one transaction: the
    // next file's Send-Init finds nobody.
    if (O.Direction == TFileDirection::Sent && !Serving && O.Result == TFileResult::Failed && StopFailure_ &&
        Tally_.Counts().Sent > 0 && !(File_ && File_->SawPacket))
        O.Reason += " (a plain receiver takes one file and ends)";
    TFileFigures F = Figures();
    if (!File_)
        F.Name = O.Direction == TFileDirection::Received ? O.LocalName : O.LineName;
    F.Name = files::EscapeForTerminal(F.Name);
    F.Bytes = static_cast<int64_t>(O.Bytes);
    if (Settings_.Face != TFaceKind::None)
        Line(OutcomeLine(F, O.Result, O.Reason));
    if (!Settings_.LogPath.empty())
        WriteLog(LogEntryFor(O, Serving, F.ElapsedMs, std::time(nullptr)));
    Tally_.Add(O, Serving);
    File_.reset();
}

void TTransferWatch::EndWithoutOutcome(const std::string &Why)
{
    const bool Failure = StopFailure_ || StopReason_.empty();
    FileEnded({.Direction = File_->Direction == TDirection::Receive ? TFileDirection::Received : TFileDirection::Sent,
               .LineName = File_->LineName,
               .LocalName = File_->Direction == TDirection::Receive ? std::string() : File_->LocalName,
               .Bytes = static_cast<uint64_t>(File_->Bytes),
               .Result = Failure ? TFileResult::Failed : TFileResult::Stopped,
               .Reason = Why});
}

void TTransferWatch::WriteLog(const TLogEntry &Entry)
{
    std::string Error;
    if (!AppendToLog(Settings_.LogPath, Entry, Error) && !LogFailed_) {
        LogFailed_ = true; // said once, not for every file
        Line("nuxkerm: cannot write the log " + files::EscapeForTerminal(Settings_.LogPath) + ": " + Error);
    }
}

TFileFigures TTransferWatch::Figures() const
{
    if (!File_)
        return {};
    return {.Name = File_->Direction == TDirection::Receive ? File_->LocalName : File_->LineName,
            .Bytes = File_->Bytes,
            .Size = File_->Size,
            .ElapsedMs = app::GetTickCount() - File_->StartTick,
            .WaitingMs = QuietMs(),
            .Retries = Kermit_.UnansweredWaits};
}

void TTransferWatch::ShowStatus(bool Force)
{
    if (Settings_.Face != TFaceKind::Terminal || !File_)
        return;
    const uint32_t Now = app::GetTickCount();
    if (!Force && StatusShown_ && Now - LastShownTick_ < kStatusEveryMs)
        return;
    LastShownTick_ = Now;
    TFileFigures F = Figures();
    F.Name = files::EscapeForTerminal(F.Name);
    Write("\r" + StatusText(F, Width_ - 1) + "\033[K");
    StatusShown_ = true;
}

void TTransferWatch::Line(const std::string &Text)
{
    Write((StatusShown_ ? "\r\033[K" : "") + Text + "\n");
    StatusShown_ = false;
}

char TTransferWatch::AskKey(const std::string &Prompt, std::string_view Keys)
{
    Write((StatusShown_ ? "\r\033[K" : "") + Prompt);
    StatusShown_ = false;
    AskedKeys_ = Keys;
    Answer_ = 0;
    const uint32_t Start = app::GetTickCount();
    const uint32_t Limit = Settings_.GiveUpSeconds * 1000U;
    while (Answer_ == 0 && !Kermit_.Aborted && Keys_ != nullptr && Keys_->Active() &&
           (Limit == 0 || app::GetTickCount() - Start < Limit))
        app::ProcessMessages();
    AskedKeys_ = {};
    Write(Answer_ != 0 ? std::string(1, Answer_) + "\n" : std::string("\n"));
    return Answer_;
}

void TTransferWatch::AskLine(const std::string &Prompt, std::string &Answer)
{
    Write(Prompt);
    if (Keys_ == nullptr || !Keys_->ReadLine(Answer, Kermit_.Aborted))
        Answer.clear();
}

void TTransferWatch::Write(const std::string &Text) const
{
    std::size_t Done = 0;
    while (Done < Text.size()) {
        const ssize_t N = ::write(STDERR_FILENO, Text.data() + Done, Text.size() - Done);
        if (N <= 0)
            return; // standard error closed or full: the transfer goes on
        Done += static_cast<std::size_t>(N);
    }
}

} // namespace nuxkerm::library
