#include "library/transfer_watch.h"

#include <ctime>

#include "app/clock.h"
#include "app/pump.h"
#include "files/name_text.h"
#include "forms/transdlg.h"
#include "kermit/kermit.h"
#include "library/call_result.h"
#include "library/terminal_keys.h"
#include "library/transfer_session.h"

namespace nuxkerm::library {

TWatchedCall::~TWatchedCall()
{
    // KERMSERVER takes its transfer apart before the call ends.
    if (Watch_ != nullptr && CurrentWatch() == Watch_)
        Watch_->EndCall();
}

TTransferWatch::TTransferWatch(forms::TFileTransfer &Dialog, TKermit &Kermit, TFaceSettings Settings)
    : Dialog_(Dialog), Kermit_(Kermit), Settings_(std::move(Settings)), Face_(Settings_.Face),
      StandIn_(Settings_.GiveUpSeconds), Ticker_([this] { Tick(); })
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
}

TTransferWatch::~TTransferWatch()
{
    Ticker_.Stop();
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
    Stop_.Reset();
    Input_ = std::make_unique<TCallInput>(
        Settings_.Face == TFaceKind::Terminal, [this](const std::string &Why) { PressAbort(Why, false); },
        [this] { PressRetry(); });
}

void TTransferWatch::EndCall()
{
    // A send that an error ended before the engine could tell of it.
    if (File_ && File_->Way == TWatchedFile::TWay::Send)
        EndWithoutOutcome("an error stopped the transfer");
    Input_.reset();
    InCall_ = false;
    TCallRecording::Record(Result(), Counts());
}

void TTransferWatch::SendStarting(const std::string &Path)
{
    Stop_.ForgetReason();
    StartFile(SendingFile(Path));
}

// The status line is due from the file's start, a send's Send-Init
// included, whether or not the peer answers.
void TTransferWatch::StartFile(TWatchedFile File)
{
    File_ = std::move(File);
    ArmTicker();
    if (Settings_.Face == TFaceKind::Plain)
        Line(StartLine(*File_));
}

void TTransferWatch::SendEnded()
{
    if (File_)
        EndWithoutOutcome(StopText());
}

void TTransferWatch::FinishEnded()
{
    if (!Stop_.Pressed())
        return;
    FinishFailed_ = true;
    if (Settings_.Face != TFaceKind::None)
        Line("FINISH: " + Stop_.Reason());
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
            .UserStopped = Stop_.ByUser()};
}

TCallResult TTransferWatch::Result() const { return Tally_.Result(CallEnd()); }

std::string TTransferWatch::Outcome() const { return CallResultName(Result()); }

void TTransferWatch::PressAbort(const std::string &Why, bool Failure)
{
    Stop_.Press(Why, Failure);
    StandIn_.Alive();
    Dialog_.AbortBtnClick();
}

void TTransferWatch::PressRetry() { Dialog_.RetryBtnClick(); }

void TTransferWatch::FileName(const std::string &Name)
{
    if (Kermit_.ServerMode) {
        StartFile(ServerFile(Kermit_.Sending, Kermit_.RecvLineName, Name));
        return;
    }
    if (File_)
        File_->LineName = Name;
}

// A count of -2147483648 is taken as 2147483648, so Bytes keeps rising where the signed count
// turns negative.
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
        Ticker_.Soon([this] { GiveUpIfSilent(); });
    else if (!Ticker_.Armed())
        ArmTicker();
}

void TTransferWatch::Tick()
{
    GiveUpIfSilent();
    if (File_ && Face_.SinceStatus() >= kStatusRefreshMs)
        ShowStatus(true);
    ArmTicker();
}

void TTransferWatch::ArmTicker()
{
    Ticker_.Arm(TickerWaitMs({.GiveUpMs = Settings_.GiveUpSeconds * 1000U,
                              .Watching = InTransfer() && !Kermit_.Aborted,
                              .Asking = Kermit_.InDialog,
                              .QuietMs = StandIn_.QuietMs(Kermit_.LastAdvanceTick),
                              .StatusLine = File_ && Settings_.Face == TFaceKind::Terminal,
                              .SinceStatusMs = Face_.SinceStatus()}));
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
    if (Kermit_.ServerMode && File_->Way == TWatchedFile::TWay::Receive) {
        StandIn_.Alive();
        Kermit_.GiveUpReceiving(Why);
        if (File_)
            EndWithoutOutcome(Why);
        return;
    }
    PressAbort(Why, true);
}

std::string TTransferWatch::StopText() const { return Stop_.Text(Kermit_.LineGone); }

// The engine tells a stop of its own (Abort) as stopped; whoever pressed it
// here knows why, and a stand-in's press is the transfer's failure.
void TTransferWatch::FileEnded(const TFileOutcome &Told)
{
    TFileOutcome O = Stop_.Applied(Told);
    const bool Serving = O.Direction == TFileDirection::Sent && Kermit_.ServerMode;
    // A receiver that is no server ends after its one transaction: the
    // next file's Send-Init finds nobody.
    if (O.Direction == TFileDirection::Sent && !Serving && O.Result == TFileResult::Failed && Stop_.Failure() &&
        Tally_.Counts().Sent > 0 && !(File_ && File_->SawPacket))
        O.Reason += " (a plain receiver takes one file and ends)";
    TFileFigures F = Figures();
    if (!File_)
        F.Name = files::EscapeForTerminal(O.Direction == TFileDirection::Received ? O.LocalName : O.LineName);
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
    FileEnded(UntoldOutcome(*File_, Stop_.Failure() || !Stop_.Pressed(), Why));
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
    return FiguresOf(*File_, StandIn_.QuietMs(Kermit_.LastAdvanceTick), Kermit_.UnansweredWaits);
}

// The figures are gathered only for a status line that is due.
void TTransferWatch::ShowStatus(bool Force)
{
    if (File_ && Face_.StatusDue(Force))
        Face_.Status(Figures(), Force);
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
