#include "forms/transdlg_window.h"

#include "app/application.h"
#include "forms/changdir.h"

namespace nuxkerm::forms {

// The serial port component the form description places is the designer's
// placeholder and stays closed: the transfer talks through the dialog's
// own (TFileTransfer::FComm). The window calls the dialog through
// TFileTransferHandlers alone.
TFileTransferWindow::TFileTransferWindow(TFileTransferHandlers &Dialog, QWidget *AOwner) : TForm(AOwner), dialog_(Dialog)
{
    Build(FileTransferForm());
    Label1 = findChild<TLabel *>("Label1");
    PathLabel = findChild<TLabel *>("PathLabel");
    Label3 = findChild<TLabel *>("Label3");
    FileNameLabel = findChild<TLabel *>("FileNameLabel");
    Label2 = findChild<TLabel *>("Label2");
    BytesLabel = findChild<TLabel *>("BytesLabel");
    AbortBtn = findChild<QPushButton *>("AbortBtn");
    RetryBtn = findChild<QPushButton *>("RetryBtn");
    ChangeDirBtn = findChild<QPushButton *>("ChangeDirBtn");
    PacketInfo = findChild<TLabel *>("PacketInfo");
    Created();
    // Made over a dialog that lives already: shown as it stands.
    for (const TTransferCaption Which :
         {TTransferCaption::Path, TTransferCaption::FileName, TTransferCaption::Bytes, TTransferCaption::PacketInfo})
        ShowCaption(Which, Dialog.Caption(Which));
    ShowChangeDirEnabled(Dialog.ChangeDirEnabled());
}

TFileTransferWindow::~TFileTransferWindow() = default;

void TFileTransferWindow::ShowCaption(TTransferCaption Which, const QString &Caption)
{
    switch (Which) {
    case TTransferCaption::Path: PathLabel->SetCaption(Caption); break;
    case TTransferCaption::FileName: FileNameLabel->SetCaption(Caption); break;
    case TTransferCaption::Bytes: BytesLabel->SetCaption(Caption); break;
    case TTransferCaption::PacketInfo: PacketInfo->SetCaption(Caption); break;
    }
}

void TFileTransferWindow::ShowChangeDirEnabled(bool Enabled) { ChangeDirBtn->setEnabled(Enabled); }

void TFileTransferWindow::ShowModeless()
{
    show();
    // Only a window system has a front to bring the dialog to (the
    // offscreen platform warns about every raise).
    if (app::HasDisplay()) {
        raise();
        activateWindow();
    }
}

void TFileTransferWindow::HideView() { hide(); }

int TFileTransferWindow::RunModal() { return ShowModal(); }

void TFileTransferWindow::EndModal(int Result) { SetModalResult(static_cast<TModalResult>(Result)); }

void TFileTransferWindow::RunChangeDir()
{
    // Whatever happens, the dialog goes and the reference is emptied; an
    // error goes on to the caller afterwards.
    struct TDestroyDialog {
        ~TDestroyDialog()
        {
            delete ChangeDirDlg;
            ChangeDirDlg = nullptr;
        }
    } Protected;
    if (ChangeDirDlg == nullptr)
        ChangeDirDlg = new TChangeDirDlg(this);
    ChangeDirDlg->ShowModal();
}

void TFileTransferWindow::AbortBtnClick(QObject *) { dialog_.AbortBtnClick(); }

void TFileTransferWindow::RetryBtnClick(QObject *) { dialog_.RetryBtnClick(); }

void TFileTransferWindow::ChangeDirBtnClick(QObject *) { dialog_.ChangeDirBtnClick(); }

} // namespace nuxkerm::forms
