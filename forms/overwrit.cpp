/*
 * Puts the overwrite question to the user as a modal dialog. The constructor builds the controls
 * from the form description and finds them by name; the setters then fill in the texts. After
 * ShowModal returns, GetOverwrite and GetNewName read the answer straight from the controls, so
 * the form must still exist at that point.
 */
#include "forms/overwrit.h"

#include <array>

#include "forms/caption_text.h"

namespace nuxkerm::forms {

TOverwriteForm *OverwriteForm = nullptr;

namespace {

// What each choice means for GetOverwrite.
struct TChoice {
    // A pointer to member, so one constant table serves whichever form instance is asked.
    QRadioButton *TOverwriteForm::*Button;
    bool Overwrite;
};
constexpr std::array<TChoice, 2> kChoices{{
    {&TOverwriteForm::OverwriteBtn, true},
    {&TOverwriteForm::SaveAsBtn, false},
}};

} // namespace

TOverwriteForm::TOverwriteForm(QWidget *AOwner) : TForm(AOwner)
{
    Build(OverwriteFormDescription());
    // The names must match those in the description, as findChild returns null for an unknown one.
    FileLabel = findChild<TLabel *>("FileLabel");
    Label1 = findChild<TLabel *>("Label1");
    GroupBox1 = findChild<QGroupBox *>("GroupBox1");
    OverwriteBtn = findChild<QRadioButton *>("OverwriteBtn");
    SaveAsBtn = findChild<QRadioButton *>("SaveAsBtn");
    FileNameEdit = findChild<QLineEdit *>("FileNameEdit");
    OK = findChild<QPushButton *>("OK");
    Created();
    OverwriteForm = this;
}

TOverwriteForm::~TOverwriteForm()
{
    // A form created later may have taken over the pointer, which must then stay.
    if (OverwriteForm == this)
        OverwriteForm = nullptr;
}

void TOverwriteForm::SetFileName(const std::string &Name) { FileLabel->SetCaption(Caption255(Name)); }

void TOverwriteForm::SetNewName(const std::string &Name) { FileNameEdit->setText(Caption255(Name)); }

bool TOverwriteForm::GetOverwrite() const
{
    for (const TChoice &C : kChoices)
        if ((this->*C.Button)->isChecked())
            return C.Overwrite;
    return true; // not reached: one of the two is always selected
}

std::string TOverwriteForm::GetNewName() const { return FromCaption255(FileNameEdit->text()); }

void TOverwriteForm::ShowModal() { TForm::ShowModal(); }

void TOverwriteForm::OKClick(QObject *) { SetModalResult(mrOk); }

} // namespace nuxkerm::forms
