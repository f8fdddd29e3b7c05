/*
 * Follows a transfer for the person at the terminal and for the log. The constructor hooks into
 * the engine's events; packets, progress counts and a timer then carry one current file, File_,
 * from its start to EndFile, which prints, logs and counts it. BeginCall and EndCall bracket one
 * export call: the first takes over signals and, for the terminal face, the keyboard, and the
 * second gives them back and publishes the result. The counts live as long as the watch, so in a
 * series of sends they span several calls.
 */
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
#include "library/stop_signals.h"
#include "library/terminal_keys.h"
#include "library/transfer_log.h"

namespace nuxkerm::library {

namespace {

// How often the stand-in looks at the clock and a stalled status line
// moves on; the status line follows progress at most this often too.
constexpr int kTickMs = 200;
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
    // Falls back to 80 columns when standard error is no terminal, or reports a width of 10 or
    // less.
    winsize W{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &W) == 0 && W.ws_col > 10)
        return W.ws_col;
    return 80;
}

// The table is indexed by the value of TDirection, so its order has to follow that enum;
// ResultName depends on TResult in the same way.
const char *DirectionName(int D)
{
    static constexpr std::array<const char *, 3> Names = {"send", "receive", "serve"};
    return Names[static_cast<std::size_t>(D)];
}

const char *ResultName(int R)
{
    static constexpr std::array<const char *, 3> Names = {"done", "failed", "stopped"};
    return Names[static_cast<std::size_t>(R)];
}

std::string Count(unsigned N, const char *What) { return std::to_string(N) + " " + What; }

// Name in the directory of Path, as Path names it (nothing for a bare name).
std::string InSameDirectory(const std::string &Path, const std::string &Name)
{
    // With Path "in/a.txt" and Name "b.txt" the slash is at 2, so the first three characters are
    // kept and the result is "in/b.txt".
    const std::size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? Name : Path.substr(0, Slash + 1) + Name;
}

} // namespace

std::unique_ptr<TTransferWatch> &CurrentWatch()
{
    // Never destroyed: a host that ends without KERMSENDDONE leaves the
    // watch to the process's end, when the engine it refers to may be gone.
    static auto *Watch = new std::unique_ptr<TTransferWatch>();
    return *Watch;
}

// Watch_ is compared with the current watch before it is used, so a watch that was taken apart
// during the call is not called.
TWatchedCall::~TWatchedCall()
{
    // KERMSERVER takes its transfer apart before the call ends.
    if (Watch_ != nullptr && CurrentWatch().get() == Watch_)
        Watch_->EndCall();
}

TTransferWatch::TTransferWatch(forms::TFileTransfer &Dialog, TKermit &Kermit, TFaceSettings Settings)
    : Dialog_(Dialog), Kermit_(Kermit), Settings_(std::move(Settings)), Ticker_(std::make_unique<QTimer>())
{
    // Wraps whatever handler is already there: the dialog's runs first, then the watch's. The
    // dialog must therefore be attached to the engine before the watch is made, or there is
    // nothing to wrap.
    const auto Chain = [](auto &Event, auto Mine) {
        Event = [Theirs = Event, Mine](auto... Args) {
            if (Theirs)
                Theirs(Args...);
            Mine(Args...);
        };
    };
    Chain(Kermit_.OnFileName, [this](TKermit *, const std::string &Name) { FileName(Name); });
    Chain(Kermit_.OnProgress, [this](TKermit *, int32_t Count) { Progress(Count); });
    Chain(Kermit_.OnPacket, [this](TKermit *, uint8_t, char Type, const uint8_t *Data, uint16_t Len) {
        Packet(Type, Data, Len);
    });
    // The dialog writes notices to standard error itself: the status line
    // makes way first.
    Kermit_.OnNotice = [this, Theirs = Kermit_.OnNotice](TKermit *Sender, const std::string &Text) {
        if (StatusShown_)
            Write("\r\033[K");
        StatusShown_ = false;
        if (Theirs)
            Theirs(Sender, Text);
        // The notice that arrives once the engine has let go of RecvStream completes a held log
        // entry. If the unfinished file was kept under another name, the entry gets that name, in
        // the directory of the old one, before it is written.
        if (HeldEntry_ && !Kermit_.RecvStream) {
            if (!Kermit_.IncompleteKeptAs.empty())
                HeldEntry_->LocalName = InSameDirectory(HeldEntry_->LocalName, Kermit_.IncompleteKeptAs);
            FlushHeldEntry();
        }
    };
    QObject::connect(Ticker_.get(), &QTimer::timeout, [this] { Tick(); });
    Ticker_->start(kTickMs);
}

TTransferWatch::~TTransferWatch()
{
    // An entry still waiting for its final name is written with the name it has rather than lost.
    FlushHeldEntry();
    Ticker_.reset();
    Keys_.reset();
    Signals_.reset();
    // The engine outlives the watch, since EndTransfer resets the watch first, and the chained
    // handlers hold a pointer to this object. Attaching the dialog again subscribes it afresh in
    // their place.
    Dialog_.AttachKermit(&Kermit_);
}

void TTransferWatch::BeginCall()
{
    InCall_ = true;
    Width_ = TerminalWidth();
    // Restarts the silence clock, so that the time a host spends between two KERMSENDFILE calls
    // does not count towards GiveUpSeconds.
    LastPacketTick_ = app::GetTickCount();
    StoppedByUser_ = false;
    StopReason_.clear();
    StopFailure_ = false;
    Signals_ = std::make_unique<TStopSignals>([this](int Signal) {
        PressAbort(std::string("stopped by ") + SignalName(Signal), false);
    });
    // The other faces leave Keys_ null, and the overwrite question is then not asked on the
    // terminal.
    if (Settings_.Face != TFaceKind::Terminal)
        return;
    Keys_ = std::make_unique<TTerminalKeys>([this](char Key) {
        // While AskKey waits, keys are answers: the first one in AskedKeys_ wins and others are
        // dropped, so with "oOsS" an 'a' does not abort. Esc alone goes on to the abort below,
        // which also ends the question.
        if (!AskedKeys_.empty()) {
            if (Answer_ == 0 && AskedKeys_.find(Key) != std::string_view::npos)
                Answer_ = Key;
            if (Key != kEsc)
                return;
        }
        if (Key == 'a' || Key == 'A' || Key == kEsc)
            PressAbort("aborted", false);
        else if (Key == 'r' || Key == 'R')
            PressRetry();
    });
}

// Settles what the call left open and then publishes Outcome in NUXKERM_RESULT. The order matters,
// because EndFile changes the counts that Outcome reads.
void TTransferWatch::EndCall()
{
    // A send that an error ended (a file that could not be read) has not
    // been settled by its export.
    if (File_ && File_->Direction == TDirection::Send)
        EndFile(TResult::Failed, "an error stopped the transfer");
    FlushHeldEntry();
    // The host has its terminal settings and signal handlers back between calls, while the watch
    // and its counts stay until the series ends.
    Keys_.reset();
    Signals_.reset();
    InCall_ = false;
    ::setenv("NUXKERM_RESULT", Outcome().c_str(), 1);
}

void TTransferWatch::SendStarting(const std::string &Path)
{
    File_ = TFile{.Direction = TDirection::Send,
                  .LineName = files::FileNamePart(Path),
                  .LocalName = Path,
                  .Size = FileSize(Path),
                  .StartTick = app::GetTickCount()};
    PeerError_.clear();
    StopReason_.clear();
    if (Settings_.Face == TFaceKind::Plain)
        Line("Sending " + files::EscapeForTerminal(Path) +
             (File_->Size ? " (" + std::to_string(*File_->Size) + " bytes)" : std::string()));
}

void TTransferWatch::SendEnded(bool Complete)
{
    if (!File_)
        return;
    if (Complete) {
        EndFile(TResult::Done, {});
        return;
    }
    std::string Why = StopText();
    // A receiver that is no server ends after its one transaction: the
    // next file's Send-Init finds nobody.
    const unsigned SentBefore = Done_[static_cast<int>(TDirection::Send)];
    // The hint needs three things: the wait was given up, an earlier file of this series went out,
    // and no packet at all was seen for this one.
    if (StopFailure_ && SentBefore > 0 && !File_->SawPacket)
        Why += " (a plain receiver takes one file and ends)";
    // Stopped means somebody asked for it: Ctrl-C or Esc sets a reason with StopFailure_ false. A
    // timeout sets StopFailure_, and an error from the peer leaves StopReason_ empty; both count
    // as Failed.
    EndFile(StopFailure_ || StopReason_.empty() ? TResult::Failed : TResult::Stopped, Why);
}

void TTransferWatch::FinishEnded()
{
    // BeginCall emptied StopReason_, so a reason here belongs to FINISH itself. It keeps Outcome
    // from saying "done" even when the files all went.
    if (StopReason_.empty())
        return;
    FinishFailed_ = true;
    if (Settings_.Face != TFaceKind::None)
        Line("FINISH: " + StopReason_);
}

void TTransferWatch::ServerEnded()
{
    // The last file may have had its 'Z' with no packet or tick since; without this step it would
    // be ended as failed just below.
    ResolvePending();
    if (File_)
        EndFile(StopFailure_ || StopReason_.empty() ? TResult::Failed : TResult::Stopped,
                FinishAsked_ ? "the peer finished before the file ended" : StopText());
    // Stopped files are counted under "failed" here. A server that ended without the peer's FINISH
    // also says why, as in "Server: 2 received, 0 sent, 1 failed; aborted".
    std::string Text = "Server: " + Count(Done_[static_cast<int>(TDirection::Receive)], "received") + ", " +
                       Count(Done_[static_cast<int>(TDirection::Serve)], "sent") + ", " +
                       Count(Failed_ + Stopped_, "failed");
    if (!FinishAsked_)
        Text += "; " + (StopReason_.empty() ? std::string("stopped") : StopReason_);
    if (Settings_.Face != TFaceKind::None)
        Line(Text);
}

// A stop outranks a failure, and a failure outranks success. BeginCall does not reset the counts,
// so after one failed file the result stays "failed" even when the next file goes through.
std::string TTransferWatch::Outcome() const
{
    if (StoppedByUser_ || Stopped_ > 0)
        return "stopped";
    if (Failed_ > 0 || FinishFailed_ || Kermit_.LineGone)
        return "failed";
    // A server is done when the peer sends FINISH; ended in another way it reports "stopped", even
    // if its files arrived whole.
    if (Kermit_.ServerMode && !FinishAsked_)
        return "stopped";
    return "done";
}

void TTransferWatch::PressAbort(const std::string &Why, bool Failure)
{
    // The first reason stands. Esc after a timeout leaves the timeout's text in place, yet
    // StoppedByUser_ still turns true and Outcome says "stopped".
    if (StopReason_.empty()) {
        StopReason_ = Why;
        StopFailure_ = Failure;
    }
    StoppedByUser_ = StoppedByUser_ || !Failure;
    LastPacketTick_ = app::GetTickCount();
    Dialog_.AbortBtnClick(Dialog_.AbortBtn);
}

void TTransferWatch::PressRetry() { Dialog_.RetryBtnClick(Dialog_.RetryBtn); }

void TTransferWatch::FileName(const std::string &Name)
{
    if (Kermit_.ServerMode) {
        StartServerFile(Name);
        return;
    }
    // The name reported during a send replaces the one SendStarting took from the path; LocalName
    // keeps the full path.
    if (File_)
        File_->LineName = Name;
}

void TTransferWatch::StartServerFile(const std::string &Name)
{
    // A received file whose 'Z' has been seen is settled here first; one without it is still open
    // afterwards and is ended as failed.
    ResolvePending();
    if (File_)
        EndFile(TResult::Failed, "the peer began another file before this one ended");
    const bool Serving = Kermit_.Sending;
    // For a received file Name is the local name, which may differ from what the peer called it;
    // that one was kept from the 'F' packet. Its size stays unknown until Progress finds
    // FileLength.
    File_ = TFile{.Direction = Serving ? TDirection::Serve : TDirection::Receive,
                  .LineName = Serving ? Name : PendingLineName_,
                  .LocalName = Name,
                  .Size = Serving ? FileSize(Name) : std::nullopt,
                  .StartTick = app::GetTickCount()};
    PeerError_.clear();
    if (Settings_.Face != TFaceKind::Plain)
        return;
    if (Serving)
        Line("Serving " + files::EscapeForTerminal(Name) +
             (File_->Size ? " (" + std::to_string(*File_->Size) + " bytes)" : std::string()));
    else
        Line("Receiving " + files::EscapeForTerminal(File_->LineName) +
             (File_->LineName != Name ? " as " + files::EscapeForTerminal(Name) : std::string()));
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

void TTransferWatch::Packet(char Type, const uint8_t *Data, uint16_t Len)
{
    LastPacketTick_ = app::GetTickCount();
    // This must come before the switch. A 'Z' only sets EofSeen below, so the file is settled by a
    // later packet or tick, when the engine has dealt with the 'Z' and RecvError tells whether
    // that worked.
    ResolvePending();
    if (File_)
        File_->SawPacket = true;
    switch (Type) {
    case 'F':
        if (Kermit_.ServerMode && !Kermit_.Sending)
            PendingLineName_ = Decoded(Data, Len);
        break;
    case 'Z':
        if (File_ && File_->Direction == TDirection::Receive)
            File_->EofSeen = true;
        break;
    case 'E':
        PeerError_ = Decoded(Data, Len);
        // A file being received ends here; for a send the text waits in PeerError_ until SendEnded
        // asks StopText for it.
        if (File_ && File_->Direction == TDirection::Receive)
            EndFile(TResult::Failed, StopText());
        break;
    case 'G':
        // A generic command starting with 'F' is FINISH. The flag lets ServerEnded and Outcome
        // tell an orderly end from a stop.
        if (Len > 0 && Data[0] == 'F')
            FinishAsked_ = true;
        break;
    default: break;
    }
}

void TTransferWatch::Tick()
{
    // Settling comes first, so that a file which has already arrived is not failed for silence.
    ResolvePending();
    GiveUpIfSilent();
    // Redraws a stalled line once a second, so that the elapsed time moves on without progress.
    if (File_ && app::GetTickCount() - LastShownTick_ >= 1000)
        ShowStatus(true);
}

// A server waiting for its first packet, or between files, is not in a
// transfer and waits; a file that the peer leaves unfinished fails, and the
// server waits for the next. A send, or a file the server is sending, is
// stopped.
void TTransferWatch::GiveUpIfSilent()
{
    const bool InTransfer = Kermit_.ServerMode ? File_.has_value() : InCall_;
    // Zero seconds turns the limit off, and a transfer already aborted is not given up a second
    // time.
    if (Settings_.GiveUpSeconds == 0 || !InTransfer || Kermit_.Aborted)
        return;
    const uint32_t Now = app::GetTickCount();
    // The unsigned difference survives a wrap of the tick counter: from 4294967000 to 704 is 1000
    // ms. With GiveUpSeconds 30 the limit is 30000 ms.
    if (Now - LastPacketTick_ < Settings_.GiveUpSeconds * 1000U)
        return;
    const std::string Why = "no answer from the peer for " + std::to_string(Settings_.GiveUpSeconds) + " s";
    if (Kermit_.ServerMode && File_->Direction == TDirection::Receive) {
        LastPacketTick_ = Now;
        EndFile(TResult::Failed, Why);
        return;
    }
    PressAbort(Why, true);
}

// A received file has arrived once its 'Z' was answered without an error;
// a file the server sent has gone once its send is over.
void TTransferWatch::ResolvePending()
{
    if (!File_)
        return;
    if (File_->Direction == TDirection::Receive && File_->EofSeen) {
        if (Kermit_.RecvError.empty())
            EndFile(TResult::Done, {});
        else
            EndFile(TResult::Failed, Kermit_.RecvError);
    } else if (File_->Direction == TDirection::Serve && !Kermit_.Sending) {
        // Sending is false after a good and a bad end alike; the ksStopped state is what tells
        // them apart.
        if (Kermit_.State != TKermitState::ksStopped)
            EndFile(TResult::Done, {});
        else
            EndFile(StopFailure_ || StopReason_.empty() ? TResult::Failed : TResult::Stopped, StopText());
    }
}

// The order decides which cause is named. A reason set on this side comes first, so an error
// packet that the peer sends after an abort does not replace it.
std::string TTransferWatch::StopText() const
{
    if (!StopReason_.empty())
        return StopReason_;
    if (Kermit_.LineGone)
        return kLineHungUpText;
    if (!PeerError_.empty())
        return "the peer stopped: " + PeerError_;
    if (Kermit_.PeerTookOver)
        return "the peer started a transfer of its own";
    return "aborted";
}

// File_ must be set. It is emptied at the end, and callers test it first, which keeps a file from
// being reported or counted twice.
void TTransferWatch::EndFile(TResult Result, const std::string &Why)
{
    const TFileFigures F = Figures();
    if (Settings_.Face != TFaceKind::None)
        Line(SummaryText(F, Why));
    if (!Settings_.LogPath.empty()) {
        // There is room for one held entry, and an older one has to reach the log first to keep
        // the lines in the order the files ended.
        FlushHeldEntry();
        TLogEntry Entry{.When = std::time(nullptr),
                        .Direction = DirectionName(static_cast<int>(File_->Direction)),
                        .LineName = File_->LineName,
                        .LocalName = File_->LocalName,
                        .Bytes = File_->Bytes,
                        .ElapsedMs = F.ElapsedMs,
                        .Result = ResultName(static_cast<int>(Result)),
                        .Reason = Why};
        // The engine still holds the unfinished file: where it is kept is
        // known only once the engine has put it there.
        if (File_->Direction == TDirection::Receive && Result != TResult::Done && Kermit_.RecvStream)
            HeldEntry_ = std::move(Entry);
        else
            WriteLog(Entry);
    }
    if (Result == TResult::Done)
        ++Done_[static_cast<int>(File_->Direction)];
    else if (Result == TResult::Failed)
        ++Failed_;
    else
        ++Stopped_;
    File_.reset();
}

void TTransferWatch::FlushHeldEntry()
{
    if (!HeldEntry_)
        return;
    // Emptied before the write, so that a later flush finds nothing and the line is logged once.
    const TLogEntry Entry = std::move(*HeldEntry_);
    HeldEntry_.reset();
    WriteLog(Entry);
}

void TTransferWatch::WriteLog(const TLogEntry &Entry)
{
    std::string Error;
    if (!AppendToLog(Settings_.LogPath, Entry, Error) && !LogFailed_) {
        LogFailed_ = true; // said once, not for every file
        Line("nuxkerm: cannot write the log " + files::EscapeForTerminal(Settings_.LogPath) + ": " + Error);
    }
}

std::string TTransferWatch::Decoded(const uint8_t *Data, uint16_t Len) const
{
    std::array<uint8_t, kDecodeBufSize> Plain{};
    TDecodeCursor Cursor;
    const uint16_t N = Kermit_.DecodeData(Data, Len, Cursor, Plain.data(), static_cast<uint16_t>(Plain.size()));
    // The text ends at the first zero byte, or after all N decoded bytes when there is none. It
    // comes from the peer, so control characters are escaped before it can reach the terminal.
    const auto *End = std::find(Plain.data(), Plain.data() + N, uint8_t{0});
    return files::EscapeForTerminal(std::string(reinterpret_cast<const char *>(Plain.data()),
                                     static_cast<std::size_t>(End - Plain.data())));
}

TFileFigures TTransferWatch::Figures() const
{
    return {.Name = files::EscapeForTerminal(File_->Direction == TDirection::Receive ? File_->LocalName : File_->LineName),
            .Bytes = File_->Bytes,
            .Size = File_->Size,
            .ElapsedMs = app::GetTickCount() - File_->StartTick};
}

void TTransferWatch::ShowStatus(bool Force)
{
    if (Settings_.Face != TFaceKind::Terminal || !File_)
        return;
    const uint32_t Now = app::GetTickCount();
    // Progress redraws at most every 250 ms, but at once when another line has just wiped the
    // status.
    if (!Force && StatusShown_ && Now - LastShownTick_ < kStatusEveryMs)
        return;
    LastShownTick_ = Now;
    // One column is left free so that the cursor does not wrap to a new line, where the next
    // carriage return would no longer reach this text; at width 80 StatusText gets 79. The closing
    // sequence wipes the rest of a longer predecessor.
    Write("\r" + StatusText(Figures(), Width_ - 1) + "\033[K");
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
    // A non-empty AskedKeys_ is what switches the key handler to answering, so it is set before
    // events are pumped and emptied as soon as the wait is over.
    AskedKeys_ = Keys;
    Answer_ = 0;
    // The loop pumps events, so the timer, signals and Esc still work during the question, and an
    // abort ends it with answer 0.
    while (Answer_ == 0 && !Kermit_.Aborted && Keys_ != nullptr && Keys_->Active())
        app::ProcessMessages();
    AskedKeys_ = {};
    Write(Answer_ != 0 ? std::string(1, Answer_) + "\n" : std::string("\n"));
    return Answer_;
}

void TTransferWatch::AskLine(const std::string &Prompt, std::string &Answer)
{
    Write(Prompt);
    // ReadLine fills Answer even when a stop cut the typing short; clearing it keeps half a name
    // from being used.
    if (Keys_ == nullptr || !Keys_->ReadLine(Answer, Kermit_.Aborted))
        Answer.clear();
}

void TTransferWatch::Write(const std::string &Text) const
{
    std::size_t Done = 0;
    while (Done < Text.size()) {
        // write may take only part of the text; the loop goes on from Done.
        const ssize_t N = ::write(STDERR_FILENO, Text.data() + Done, Text.size() - Done);
        if (N <= 0)
            return; // standard error closed or full: the transfer goes on
        Done += static_cast<std::size_t>(N);
    }
}

} // namespace nuxkerm::library
