// TFileTransfer (unit Transdlg): the File Transferring dialog, in which
// every transfer runs. It shows the current directory, the file being
// transferred and the byte count, offers Abort, Retry and Change Dir, and
// owns the serial port component the transfer talks through. It follows the
// transfer through the four events of the TKermit bound to it.
//
// This is the dialog's state and behaviour, in Qt Core alone: it runs the
// same with nobody to see it. On a screen a view (TFileTransferView, the
// widget window) shows it and passes the buttons' clicks to its handlers.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "forms/caption_pacer.h"
#include "forms/transfer_view.h"

class QEventLoop;

namespace nuxkerm {
class TKermit;
class TSerivo;
} // namespace nuxkerm

namespace nuxkerm::forms {

class TFileTransfer final : public TFileTransferHandlers {
public:
    // Created as the form is: empty name and count, the current directory.
    TFileTransfer();
    ~TFileTransfer();
    TFileTransfer(const TFileTransfer &) = delete;
    TFileTransfer &operator=(const TFileTransfer &) = delete;

    // The view that shows the dialog from now on (null for none), made over
    // this dialog (it shows what the dialog holds as it is made); it is
    // destroyed with the dialog.
    void SetView(std::unique_ptr<TFileTransferView> View);
    TFileTransferView *View() const { return view_.get(); }

    // Binds Kermit (not owned) and subscribes to its events: OnFileName,
    // OnProgress, OnClose, OnPacket, in that order, then OnNotice.
    void AttachKermit(TKermit *Kermit);
    void EnableChangeDir(bool Enabled);
    bool ChangeDirEnabled() const override { return changeDirEnabled_; }
    // Empties the file name and the byte count; shows the current directory.
    void ResetLabels();
    const QString &Caption(TTransferCaption Which) const override { return captions_[Index(Which)]; }

    // Shows the dialog modelessly.
    void Show();
    // Shows it modally; received packets and other events go on being
    // dispatched meanwhile. Returns the modal result that ended it.
    int ShowModal();
    // Modal: ends the modal loop with mrCancel. Otherwise: hides it.
    void Close();
    bool Visible() const { return visible_; }
    bool InModalLoop() const { return modalLoop_ != nullptr || inViewModal_; }

    // --- handlers ---
    void AbortBtnClick() override;
    void RetryBtnClick() override;
    void ChangeDirBtnClick() override;
    void KermitFileName(TKermit *Sender, const std::string &FileName);
    void KermitProgress(TKermit *Sender, int32_t Count);
    void KermitClose(TKermit *Sender);
    void KermitPacket(TKermit *Sender, uint8_t Seq, char Type, const uint8_t *Data, uint16_t Len);
    // What became of a file (an old one kept, an incomplete one kept
    // apart): the dialog has no line for it, so it goes to standard error.
    void KermitNotice(TKermit *Sender, const std::string &Text);

    TSerivo *const FComm; // owned; no port open until SetDCB
    TKermit *FKermit = nullptr;

private:
    static std::size_t Index(TTransferCaption Which) { return static_cast<std::size_t>(Which); }
    void SetCaption(TTransferCaption Which, const QString &Caption);
    void ShowBytes();
    void ShowPacket();

    std::array<QString, 4> captions_;
    bool changeDirEnabled_ = true;
    bool visible_ = false;
    bool inViewModal_ = false;
    QEventLoop *modalLoop_ = nullptr; // while shown modally without a view
    std::unique_ptr<TFileTransferView> view_;
    // The byte count and the packet line follow an engine's events at a
    // few showings a second; a count that has reached the file's length,
    // and the packets that begin or end a file, are shown at once. The
    // newest values are kept as they came and put into words only when
    // shown.
    int32_t bytes_ = 0;
    struct {
        uint8_t Seq = 0;
        char Type = 0;
        uint16_t Len = 0;
    } packet_;
    TCaptionPacer BytesPacer{[this] { ShowBytes(); }};
    TCaptionPacer PacketPacer{[this] { ShowPacket(); }};
};

} // namespace nuxkerm::forms
