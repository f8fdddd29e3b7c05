// The File Transferring dialog's window: the form TFILETRANSFER built with
// its labels and buttons, a view over a TFileTransfer. It holds no state of
// the transfer: it shows the dialog's captions and passes its buttons'
// clicks to the dialog's handlers.
#pragma once

#include <QPushButton>

#include "forms/tform.h"
#include "forms/tlabel.h"
#include "forms/transfer_view.h"

namespace nuxkerm::forms {

class TFileTransferWindow : public TForm, public TFileTransferView {
    Q_OBJECT

public:
    // A window for Dialog (not owned), which outlives it.
    explicit TFileTransferWindow(TFileTransferHandlers &Dialog, QWidget *AOwner = nullptr);
    ~TFileTransferWindow() override;

    TFileTransferHandlers &Dialog() const { return dialog_; }

    // --- TFileTransferView ---
    void ShowCaption(TTransferCaption Which, const QString &Caption) override;
    void ShowChangeDirEnabled(bool Enabled) override;
    void ShowModeless() override;
    void HideView() override;
    int RunModal() override;
    void EndModal(int Result) override;
    void RunChangeDir() override;

    // --- handlers: the dialog's own ---
    void AbortBtnClick(QObject *Sender);
    void RetryBtnClick(QObject *Sender);
    void ChangeDirBtnClick(QObject *Sender);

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

private:
    TFileTransferHandlers &dialog_;
};

// The form description TFILETRANSFER.
const TFormDescription &FileTransferForm();

} // namespace nuxkerm::forms
