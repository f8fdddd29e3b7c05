/*
 * Builds the dialog from its description, fetches the finished controls by object name, and turns
 * its two buttons into modal results.
 */
#include "forms/changdir.h"

namespace nuxkerm::forms {

TChangeDirDlg *ChangeDirDlg = nullptr;

TChangeDirDlg::TChangeDirDlg(QWidget *AOwner) : TForm(AOwner)
{
    // Must precede the lookups: findChild gives null for a widget that does not exist yet.
    Build(ChangeDirForm());
    DirectoryListBox = findChild<TDirectoryListBox *>("DirectoryListBox");
    DriveComboBox = findChild<TDriveComboBox *>("DriveComboBox");
    Label1 = findChild<TLabel *>("Label1");
    Label2 = findChild<TLabel *>("Label2");
    DirLabel = findChild<TLabel *>("DirLabel");
    OK = findChild<QPushButton *>("OK");
    Cancel = findChild<QPushButton *>("Cancel");
    Created();
}

// Its owner may destroy it with itself; the reference must not outlive it.
TChangeDirDlg::~TChangeDirDlg()
{
    // Another instance may be registered by now, and its pointer has to stay.
    if (ChangeDirDlg == this)
        ChangeDirDlg = nullptr;
}

void TChangeDirDlg::OKClick(QObject *)
{
    DirectoryListBox->OpenCurrent();
    SetModalResult(mrOk);
}

void TChangeDirDlg::CancelClick(QObject *) { SetModalResult(mrCancel); }

} // namespace nuxkerm::forms
