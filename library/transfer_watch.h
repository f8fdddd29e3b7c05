// TTransferWatch: the terminal face of a transfer and the stand-in for the
// user who is not there. It follows the transfer through the engine's
// events as the File Transferring dialog does (the dialog's own handlers
// run first), mirrors on standard error what the dialog shows, folds the
// engine's file outcomes into the summary, the transaction log and the
// call's result, and presses the dialog's buttons through the dialog's own
// handlers: for a key, for a stop signal, and when the peer has sent
// nothing for the give-up time. One lives beside each dialog and engine.
// It is put together from named pieces: the file it follows, the terminal
// face, the stand-in's clock and the ticker that wakes it, the cause of a
// stop, the tally, the log, and the keys and signals of a call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "library/call_input.h"
#include "library/face_settings.h"
#include "library/face_text.h"
#include "library/stand_in.h"
#include "library/stop_cause.h"
#include "library/terminal_face.h"
#include "library/transfer_log.h"
#include "library/transfer_tally.h"
#include "library/watch_ticker.h"
#include "library/watched_file.h"

namespace nuxkerm {
class TKermit;
}
namespace nuxkerm::forms {
class TFileTransfer;
}

namespace nuxkerm::library {

class TTerminalKeys;

class TTransferWatch {
public:
    TTransferWatch(forms::TFileTransfer &Dialog, TKermit &Kermit, TFaceSettings Settings);
    // Gives the engine's events back to the dialog alone.
    ~TTransferWatch();
    TTransferWatch(const TTransferWatch &) = delete;
    TTransferWatch &operator=(const TTransferWatch &) = delete;

    // Around each transfer export: stop signals and keys are taken while it
    // runs, and the stand-in's time starts anew.
    void BeginCall();
    void EndCall();

    // One file sent by KERMSENDFILE, from its path; its end is the
    // engine's outcome, and SendEnded settles one the engine did not tell.
    void SendStarting(const std::string &Path);
    void SendEnded();
    // KERMSENDDONE's FINISH.
    void FinishEnded();
    // The end of KERMSERVER: the last file settled and the server's summary.
    void ServerEnded();

    // Presses the dialog's Abort; Why is what the face and the log say.
    // A Failure is the transfer's fault (no answer), not the user's choice.
    void PressAbort(const std::string &Why, bool Failure);
    void PressRetry();

    // How the transfers watched so far went: "done", "failed" or "stopped".
    std::string Outcome() const;
    TCallResult Result() const;
    const TTallyCounts &Counts() const { return Tally_.Counts(); }
    const TFaceSettings &Settings() const { return Settings_; }
    // The keyboard while an export runs on a terminal face, else null.
    TTerminalKeys *Keys() const { return Input_ != nullptr ? Input_->Keys() : nullptr; }
    // Writes Text as a line of its own, clearing the status line first.
    void Line(const std::string &Text);
    // Asks on the terminal: shows Prompt and waits, pumping events, for one
    // of Keys; 0 when the transfer was stopped first, or when the stand-in's
    // time (GiveUpSeconds, when not 0) passed without a key. Meanwhile a and
    // Esc still press Abort.
    char AskKey(const std::string &Prompt, std::string_view Keys);
    // The same for a line the user types and ends with Enter.
    void AskLine(const std::string &Prompt, std::string &Line);

private:
    void FileName(const std::string &Name);
    void Progress(int32_t Count);
    void Packet();
    void Tick();
    void ArmTicker();
    bool InTransfer() const;
    void GiveUpIfSilent();
    void StartFile(TWatchedFile File);
    void FileEnded(const TFileOutcome &Outcome);
    // Settles the file in progress that the engine left without an outcome.
    void EndWithoutOutcome(const std::string &Why);
    TCallEnd CallEnd() const;
    void WriteLog(const TLogEntry &Entry);
    std::string StopText() const;
    TFileFigures Figures() const;
    void ShowStatus(bool Force);

    forms::TFileTransfer &Dialog_;
    TKermit &Kermit_;
    TFaceSettings Settings_;
    TTerminalFace Face_;
    TStandIn StandIn_;
    TWatchTicker Ticker_;
    std::unique_ptr<TCallInput> Input_; // while an export runs
    std::optional<TWatchedFile> File_;
    bool InCall_ = false;
    TStopCause Stop_;           // why Abort was pressed here
    bool FinishFailed_ = false; // ours went unanswered
    TTransferTally Tally_;
    bool LogFailed_ = false;
};

// Marks one transfer export for the watch, when there is one.
class TWatchedCall {
public:
    explicit TWatchedCall(TTransferWatch *Watch) : Watch_(Watch)
    {
        if (Watch_ != nullptr)
            Watch_->BeginCall();
    }
    ~TWatchedCall();
    TWatchedCall(const TWatchedCall &) = delete;
    TWatchedCall &operator=(const TWatchedCall &) = delete;

private:
    TTransferWatch *Watch_;
};

} // namespace nuxkerm::library
