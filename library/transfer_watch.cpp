#include "library/transfer_watch.h"

#include <unistd.h>

#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>

#include "app/clock.h"
#include "app/pump.h"
#include "files/files.h"
#include "files/listing.h"
#include "files/name_text.h"
#include "forms/transdlg.h"
#include "kermit/kermit.h"
#include "library/call_result.h"
#include "library/call_input.h"
#include "library/terminal_keys.h"
#include "library/transfer_log.h"
#include "library/transfer_session.h"

namespace nuxkerm::library {

namespace {

// The terminal's status line is drawn again at least this often while a
// file goes, so that its rate and time left move on a stalled line.
constexpr uint32_t kStatusRefreshMs = 1000;

// The size the listing gives, as the face counts bytes.
std::optional<int64_t> FileSize(const std::string &Path)
{
    if (const auto Facts = files::Facts(Path))
        return static_cast<int64_t>(Facts->Size);
    return std::nullopt;
}


} // namespace


TWatchedCall::~TWatchedCall()
{
    // KERMSERVER takes its transfer apart before the call ends.
    if (Watch_ != nullptr && CurrentWatch() == Watch_)
        Watch_->EndCall();
}

TTransferWatch::TTransferWatch(forms::TFileTransfer &Dialog, TKermit &Kermit, TFaceSettings Settings)
    : Dialog_(Dialog), Kermit_(Kermit), Settings_(std::move(Settings)), Face_(Settings_.Face),
      StandIn_(Settings_.GiveUpSeconds), Ticker_(std::make_unique<QTimer>())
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
    Ticker_->setSingleShot(true);
    QObject::connect(Ticker_.get(), &QTimer::timeout, [this] { Tick(); });
}

TTransferWatch::~TTransferWatch()
{
    Ticker_.reset();
    Input_.reset();
    Kermit_.OnOutcome = nullptr;
    Dialog_.AttachKermit(&Kermit_);
}

void TTransferWatch::BeginCall()
{
    InCall_ = true;
    Face_.MeasureWidth();
    StandIn_.Alive();
    ArmTicker();
    StoppedByUser_ = false;
    StopReason_.clear();
    StopFailure_ = false;
    Input_ = std::make_unique<TCallInput>(
        Settings_.Face == TFaceKind::Terminal, [this](const std::string &Why) { PressAbort(Why, false); },
        [this] { PressRetry(); });
}

void TTransferWatch::EndCall()
{
    // A send that an error ended before the engine could tell of it.
    if (File_ && File_->Direction == TDirection::Send)
        EndWithoutOutcome("an error stopped the transfer");
    Input_.reset();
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
    // The status line is due from the file's start, its Send-Init included,
    // whether or not the peer answers.
    ArmTicker();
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
            .Client = Kermit_.ServerMode && Kermit_.PlainReceive,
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
    StandIn_.Alive();
    Dialog_.AbortBtnClick();
}

void TTransferWatch::PressRetry() { Dialog_.RetryBtnClick(); }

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
    ArmTicker();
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
    StandIn_.Packet();
    if (File_)
        File_->SawPacket = true;
    if (StandIn_.Due(Kermit_.LastAdvanceTick))
        QTimer::singleShot(0, Ticker_.get(), [this] { GiveUpIfSilent(); });
    else if (!Ticker_->isActive())
        ArmTicker();
}

void TTransferWatch::Tick()
{
    GiveUpIfSilent();
    if (File_ && Face_.SinceStatus() >= kStatusRefreshMs)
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
        const uint32_t Quiet = StandIn_.QuietMs(Kermit_.LastAdvanceTick);
        // While the File Already Exists question is open the give-up time
        // waits; the ticker looks again once a second.
        Sooner(Now + (Kermit_.InDialog ? kStatusRefreshMs : Quiet < Limit ? Limit - Quiet : 0));
    }
    if (File_ && Settings_.Face == TFaceKind::Terminal)
        Sooner(Now + kStatusRefreshMs - std::min(Face_.SinceStatus(), kStatusRefreshMs));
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
    if (!InTransfer() || Kermit_.Aborted || Kermit_.InDialog || !StandIn_.Due(Kermit_.LastAdvanceTick))
        return;
    const std::string Why = StandIn_.Why();
    if (Kermit_.ServerMode && File_->Direction == TDirection::Receive) {
        StandIn_.Alive();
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
            .WaitingMs = StandIn_.QuietMs(Kermit_.LastAdvanceTick),
            .Retries = Kermit_.UnansweredWaits};
}

void TTransferWatch::ShowStatus(bool Force)
{
    if (!File_)
        return;
    TFileFigures F = Figures();
    F.Name = files::EscapeForTerminal(F.Name);
    Face_.Status(F, Force);
}

void TTransferWatch::Line(const std::string &Text) { Face_.Line(Text); }

char TTransferWatch::AskKey(const std::string &Prompt, std::string_view Keys)
{
    Face_.Prompt(Prompt);
    if (Input_ == nullptr || Input_->Keys() == nullptr) {
        Face_.Write("\n");
        return 0;
    }
    Input_->Asked(Keys);
    const uint32_t Start = app::GetTickCount();
    const uint32_t Limit = Settings_.GiveUpSeconds * 1000U;
    while (Input_->Answer() == 0 && !Kermit_.Aborted && Input_->Keys()->Active() &&
           (Limit == 0 || app::GetTickCount() - Start < Limit))
        app::ProcessMessages();
    const char Answer = Input_->Answer();
    Input_->Asked({});
    Face_.Write(Answer != 0 ? std::string(1, Answer) + "\n" : std::string("\n"));
    return Answer;
}

void TTransferWatch::AskLine(const std::string &Prompt, std::string &Answer)
{
    Face_.Prompt(Prompt);
    if (Keys() == nullptr || !Keys()->ReadLine(Answer, Kermit_.Aborted))
        Answer.clear();
}

} // namespace nuxkerm::library
