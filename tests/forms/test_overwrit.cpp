// The File Already Exists question: the dialog's answers as the user gives
// them, and the answer the question gives itself when nobody can.
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

#include "forms/overwrit.h"
#include "forms/dialogs.h"
#include "modal_driver.h"

// Plays the user against TOverwriteForm with synthetic keys and clicks, then checks what the form
// hands back. The names go in through SetFileName and SetNewName before the modal loop runs, and
// the answer is read afterwards through GetOverwrite and GetNewName. Those two are independent: a
// typed name is reported even when overwriting stays selected. The form is also driven through its
// TOverwriteQuestion base, the way a caller that knows nothing of the widgets would use it.
extern "C" nuxkerm::forms::TDialogs *nuxkerm_dialogs();

namespace nuxkerm::forms {
namespace {

using test::RunModal;

// Selecting everything first lets a single Backspace clear the box whatever its length; an empty
// Text then types nothing and leaves it empty.
void Retype(QLineEdit *Edit, const char *Text)
{
    Edit->selectAll();
    QTest::keyClick(Edit, Qt::Key_Backspace);
    QTest::keyClicks(Edit, QString::fromUtf8(Text));
}

TEST(OverwriteForm, ShowsTheNameAndTheProposalWithOverwriteSelected)
{
    TOverwriteForm Form;
    Form.SetFileName("README.TXT");
    Form.SetNewName("README.TXT.~1~");
    EXPECT_EQ(Form.FileLabel->text(), "README.TXT");
    EXPECT_EQ(Form.FileNameEdit->text(), "README.TXT.~1~");
    EXPECT_TRUE(Form.OverwriteBtn->isChecked());
    EXPECT_TRUE(Form.GetOverwrite());
    EXPECT_EQ(Form.GetNewName(), "README.TXT.~1~");
}

TEST(OverwriteForm, AnswersAsTheUserGivesThem)
{
    struct Row {
        const char *Name;
        // A plain function pointer, so the lambdas capture nothing and get the form as their
        // argument.
        void (*Act)(TOverwriteForm &);
        bool Overwrite;
        const char *NewName;
    };
    const Row Rows[] = {
        {"enter_at_once_overwrites",
         [](TOverwriteForm &F) { QTest::keyClick(F.focusWidget(), Qt::Key_Return); }, true, "README.TXT.~1~"},
        {"typed_name_with_overwrite_left_selected",
         [](TOverwriteForm &F) {
             Retype(F.FileNameEdit, "OTHER.TXT");
             QTest::keyClick(F.FileNameEdit, Qt::Key_Return); // Enter in the edit box presses OK
         },
         true, "OTHER.TXT"},
        {"save_as_with_a_typed_name",
         [](TOverwriteForm &F) {
             QTest::mouseClick(F.SaveAsBtn, Qt::LeftButton);
             Retype(F.FileNameEdit, "COPY.TXT");
             QTest::mouseClick(F.OK, Qt::LeftButton);
         },
         false, "COPY.TXT"},
        {"save_as_with_the_name_emptied",
         [](TOverwriteForm &F) {
             // An emptied name does not keep the dialog open: OK is accepted and the new name
             // comes back as "".
             QTest::mouseClick(F.SaveAsBtn, Qt::LeftButton);
             Retype(F.FileNameEdit, "");
             QTest::keyClick(F.FileNameEdit, Qt::Key_Return);
         },
         false, ""},
        {"back_to_overwrite_after_save_as",
         [](TOverwriteForm &F) {
             QTest::mouseClick(F.SaveAsBtn, Qt::LeftButton);
             QTest::mouseClick(F.OverwriteBtn, Qt::LeftButton);
             QTest::mouseClick(F.OK, Qt::LeftButton);
         },
         true, "README.TXT.~1~"},
    };
    for (const Row &R : Rows) {
        // A new form for each row, so no selection or typed text carries over from the row before.
        TOverwriteForm Form;
        Form.SetFileName("README.TXT");
        Form.SetNewName("README.TXT.~1~");
        // mrOk shows that the row's own action ended the loop; a dialog left open would give
        // kStillOpen.
        EXPECT_EQ(RunModal(Form, [&] { R.Act(Form); }), mrOk) << R.Name;
        EXPECT_EQ(Form.GetOverwrite(), R.Overwrite) << R.Name;
        EXPECT_EQ(Form.GetNewName(), R.NewName) << R.Name;
    }
}

TEST(OverwriteForm, NoCancelNoFrameClose)
{
    TOverwriteForm Form;
    EXPECT_EQ(RunModal(Form, [&] { QTest::keyClick(&Form, Qt::Key_Escape); }), test::kStillOpen);
    EXPECT_EQ(RunModal(Form, [&] { Form.close(); }), test::kStillOpen);
}

TEST(OverwriteForm, IsTheEnginesQuestion)
{
    auto Form = std::make_unique<TOverwriteForm>();
    // Ownership moves to Question below, whose type is the base, so the buttons are reached
    // through Raw.
    TOverwriteForm *Raw = Form.get();
    EXPECT_EQ(OverwriteForm, Raw);
    std::unique_ptr<TOverwriteQuestion> Question = std::move(Form);
    Question->SetFileName("DATA.BIN");
    Question->SetNewName("DATA.BIN.~1~");
    // Queued before ShowModal, which blocks until answered; the zero timer fires once the modal
    // loop handles events.
    QTimer::singleShot(0, Raw, [Raw] {
        QTest::mouseClick(Raw->SaveAsBtn, Qt::LeftButton);
        QTest::mouseClick(Raw->OK, Qt::LeftButton);
    });
    Question->ShowModal();
    EXPECT_FALSE(Question->GetOverwrite());
    EXPECT_EQ(Question->GetNewName(), "DATA.BIN.~1~");
    // Destroying the form through its base pointer must also clear the global OverwriteForm.
    Question.reset();
    EXPECT_EQ(OverwriteForm, nullptr);
}

TEST(OverwriteForm, NamesAreCutAt255)
{
    TOverwriteForm Form;
    Form.SetNewName(std::string(300, 'n'));
    EXPECT_EQ(Form.GetNewName().size(), 255u);
    // Text put straight into the edit box bypasses SetNewName, yet 400 characters still read back
    // as 255.
    Form.FileNameEdit->setText(QString(400, QLatin1Char('m')));
    EXPECT_EQ(Form.GetNewName().size(), 255u);
}

// Nobody can answer offscreen: the engine's own rule for that case holds.
TEST(HeadlessQuestion, OffscreenFactoryAsksNobody) { EXPECT_EQ(nuxkerm_dialogs()->MakeOverwriteQuestion(), nullptr); }

} // namespace
} // namespace nuxkerm::forms
