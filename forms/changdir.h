// TChangeDirDlg (unit Changdir): the Change Directory dialog. Moving through
// its directory list and drives changes the process's current directory at
// once, which is where received files are created; OK first opens the
// highlighted entry, Cancel keeps what was done.
#pragma once

#include <QPushButton>

#include "forms/dir_list_box.h"
#include "forms/drive_combo_box.h"
#include "forms/tform.h"
#include "forms/tlabel.h"

namespace nuxkerm::forms {

class TChangeDirDlg : public TForm {
    Q_OBJECT

public:
    explicit TChangeDirDlg(QWidget *AOwner = nullptr);
    ~TChangeDirDlg() override;

    void OKClick(QObject *Sender);
    void CancelClick(QObject *Sender);

    // --- controls, owned by the form ---
    TDirectoryListBox *DirectoryListBox;
    TDriveComboBox *DriveComboBox;
    TLabel *Label1;
    TLabel *Label2;
    TLabel *DirLabel;
    QPushButton *OK;
    QPushButton *Cancel;
};

// The form description TCHANGEDIRDLG.
const TFormDescription &ChangeDirForm();

// The Change Directory dialog while the File Transferring dialog's Change
// Dir button shows it; empty otherwise.
extern TChangeDirDlg *ChangeDirDlg;

} // namespace nuxkerm::forms
