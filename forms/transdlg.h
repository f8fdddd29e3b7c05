// TFileTransfer (unit Transdlg): the File Transferring dialog, in which
// every transfer runs. It shows the current directory, the file being
// transferred and the byte count, offers Abort, Retry and Change Dir, and
// owns the serial port component the transfer talks through. It follows the
// transfer through the four events of the TKermit bound to it.
#pragma once

#include <QPushButton>

#include <cstdint>
#include <string>

#include "forms/caption_pacer.h"
#include "forms/tform.h"
#include "forms/tlabel.h"

namespace nuxkerm {
class TKermit;
class TSerivo;
} // namespace nuxkerm

namespace nuxkerm::forms {

class TFileTransfer : public TForm {
    Q_OBJECT

public:
    explicit TFileTransfer(QWidget *AOwner = nullptr);
    ~TFileTransfer() override;

    // Binds Kermit (not owned) and subscribes to its events: OnFileName,
    // OnProgress, OnClose, OnPacket, in that order, then OnNotice.
    void AttachKermit(TKermit *Kermit);
    void EnableChangeDir(bool Enabled);
    // Empties the file name and the byte count; shows the current directory.
    void ResetLabels();

    // --- handlers ---
    void FormCreate(QObject *Sender);
    void AbortBtnClick(QObject *Sender);
    void RetryBtnClick(QObject *Sender);
    void ChangeDirBtnClick(QObject *Sender);
    void KermitFileName(TKermit *Sender, const std::string &FileName);
    void KermitProgress(TKermit *Sender, int32_t Count);
    void KermitClose(TKermit *Sender);
    void KermitPacket(TKermit *Sender, uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len);
    // What became of a file (an old one kept, an incomplete one kept
    // apart): the dialog has no line for it, so it goes to standard error.
    void KermitNotice(TKermit *Sender, const std::string &Text);

    // --- controls, owned by the form ---
    TLabel *Label1;
    TLabel *PathLabel;
    TLabel *Label3;
    TLabel *FileNameLabel;
    TLabel *Label2;
    TLabel *BytesLabel;
    QPushButton *AbortBtn;
    QPushButton *RetryBtn;
    QPushButton *ChangeDirBtn;
    TLabel *PacketInfo; // lies below the client area: never seen
    TSerivo *FComm;     // no port open until SetDCB

    TKermit *FKermit = nullptr;

private:
    // The byte count and the packet line follow an engine's events at a
    // few showings a second; a count that has reached the file's length,
    // and the packets that begin or end a file, are shown at once.
    TCaptionPacer BytesPacer{BytesLabel};
    TCaptionPacer PacketPacer{PacketInfo};
};

// The form description TFILETRANSFER.
const TFormDescription &FileTransferForm();

// The library's File Transferring dialog while a transfer runs; empty
// otherwise. The library sets it; a dialog being destroyed empties it.
extern TFileTransfer *FileTransfer;

} // namespace nuxkerm::forms
