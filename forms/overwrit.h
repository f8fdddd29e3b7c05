// TOverwriteForm (unit Overwrit): the File Already Exists dialog. It asks,
// when a received file's name is taken, whether to overwrite the file or to
// store the new one under another name, and is the engine's File Already
// Exists question wherever someone can answer it.
#pragma once

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <string>

#include "forms/tform.h"
#include "forms/tlabel.h"
#include "kermit/overwrite_question.h"

namespace nuxkerm::forms {

class TOverwriteForm : public TForm, public TOverwriteQuestion {
    Q_OBJECT

public:
    explicit TOverwriteForm(QWidget *AOwner = nullptr);
    ~TOverwriteForm() override;

    void SetFileName(const std::string &Name) override;
    void SetNewName(const std::string &Name) override;
    bool GetOverwrite() const override;
    std::string GetNewName() const override;
    // The modal loop; the answer is read afterwards.
    void ShowModal() override;

    void OKClick(QObject *Sender);

    // --- controls, owned by the form ---
    TLabel *FileLabel;
    TLabel *Label1;
    QGroupBox *GroupBox1;
    QRadioButton *OverwriteBtn;
    QRadioButton *SaveAsBtn;
    QLineEdit *FileNameEdit;
    QPushButton *OK;
};

// The form description TOVERWRITEFORM.
const TFormDescription &OverwriteFormDescription();

// The File Already Exists dialog while it asks; empty otherwise.
extern TOverwriteForm *OverwriteForm;

} // namespace nuxkerm::forms
