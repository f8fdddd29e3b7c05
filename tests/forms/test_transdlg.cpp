// The File Transferring dialog's window on a screen: it shows the dialog's
// captions as they change, its buttons reach the dialog's handlers, it runs
// the dialog's modal loop, and Change Dir shows the Change Directory dialog.
// The dialog's own behaviour without a window is in test_transfer_dialog.
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "files/files.h"
#include "forms/changdir.h"
#include "forms/transdlg.h"
#include "forms/transdlg_window.h"
#include "modal_driver.h"
#include "scratch_cwd.h"
#include "transfer_engine.h"

namespace nuxkerm::forms {
namespace {

using test::kStillOpen;
using test::TransferEngine;

QString Q(const std::string &S) { return QString::fromStdString(S); }

// The dialog with its window, as the library makes it on a display.
struct OnScreen {
    TFileTransfer Form;
    TFileTransferWindow *Window;
    OnScreen()
    {
        auto Made = std::make_unique<TFileTransferWindow>(Form);
        Window = Made.get();
        Form.SetView(std::move(Made));
    }
};

// Runs Script from inside the dialog's modal loop, which its window runs.
int RunModal(OnScreen &S, const std::function<void()> &Script)
{
    test::WhenModal([&S] { return S.Window; }, [Script](TForm &) { Script(); });
    return S.Form.ShowModal();
}

class FileTransferWindowTest : public ::testing::Test {
protected:
    // A fresh fixture is built for each test, before its body, so a form created there already
    // finds the scratch directory as the current one. It also outlives the forms, which are locals
    // of the body.
    test::ScratchCwd Cwd;
};

TEST_F(FileTransferWindowTest, ShowsTheDialogsCaptionsAsTheyChange)
{
    TFileTransfer Form;
    Form.KermitFileName(nullptr, "FIRST.TXT");
    Form.EnableChangeDir(false);
    OnScreen S;
    EXPECT_EQ(S.Window->FileNameLabel->text(), "");
    EXPECT_EQ(S.Window->BytesLabel->text(), "");
    EXPECT_EQ(S.Window->PathLabel->text(), Q(Cwd.Root()));
    EXPECT_EQ(S.Window->PacketInfo->text(), "PacketInfo");
    EXPECT_TRUE(S.Window->ChangeDirBtn->isEnabled());
    // A window made over a dialog that has moved on shows where it is.
    const TFileTransferWindow Late(Form);
    EXPECT_EQ(Late.FileNameLabel->text(), "FIRST.TXT");
    EXPECT_FALSE(Late.ChangeDirBtn->isEnabled());

    TransferEngine E;
    S.Form.AttachKermit(&E.Kermit);
    E.Kermit.OnFileName(&E.Kermit, "R&D <b>NOTES</b>.TXT");
    E.Kermit.OnProgress(&E.Kermit, 1000);
    E.Kermit.OnPacket(&E.Kermit, 7, 'Z', nullptr, 0);
    EXPECT_EQ(S.Window->FileNameLabel->text(), "R&D <b>NOTES</b>.TXT");
    EXPECT_EQ(S.Window->FileNameLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(S.Window->BytesLabel->text(), "1000");
    EXPECT_EQ(S.Window->PacketInfo->text(), "7 Z 0");
    S.Form.EnableChangeDir(false);
    EXPECT_FALSE(S.Window->ChangeDirBtn->isEnabled());
    EXPECT_TRUE(S.Window->AbortBtn->isEnabled() && S.Window->RetryBtn->isEnabled());
    S.Form.Show();
    EXPECT_TRUE(S.Window->isVisible());
    E.Kermit.OnClose(&E.Kermit);
    EXPECT_FALSE(S.Window->isVisible());
}

// While a file goes, Abort stops the engine and hides the window (the next
// file of the series shows it again); Retry asks for the next try.
TEST_F(FileTransferWindowTest, ButtonsClickedWhileSendingReachTheDialog)
{
    struct Row {
        const char *Name;
        QPushButton *TFileTransferWindow::*Button;
        bool Aborted;
        TKermitState State;
        bool StaysShown;
    };
    const Row Rows[] = {
        {"abort_stops_and_hides", &TFileTransferWindow::AbortBtn, true, TKermitState::ksStopped, false},
        {"retry_asks_for_the_next_try", &TFileTransferWindow::RetryBtn, false, TKermitState::ksNak, true},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        OnScreen S;
        TransferEngine E;
        S.Form.AttachKermit(&E.Kermit);
        S.Form.Show();
        QTest::mouseClick(S.Window->*R.Button, Qt::LeftButton);
        EXPECT_EQ(E.Kermit.Aborted, R.Aborted);
        EXPECT_EQ(E.Kermit.State, R.State);
        EXPECT_TRUE(E.Frames.empty());
        EXPECT_EQ(S.Window->isVisible(), R.StaysShown);
        EXPECT_EQ(S.Form.Visible(), R.StaysShown);
        S.Form.Show(); // the next file of the series
        EXPECT_TRUE(S.Window->isVisible());
    }
}

// Serving, the window runs the dialog's modal loop: Abort sends a Break
// and ends it with mrCancel, Retry sends a NAK and the loop goes on.
TEST_F(FileTransferWindowTest, ButtonsClickedWhileServingAnswerThePeerInTheModalLoop)
{
    struct Row {
        const char *Name;
        QPushButton *TFileTransferWindow::*Button;
        uint8_t Seq;
        char Sent;
        int Result;
    };
    const Row Rows[] = {
        {"abort_sends_break_and_ends_the_loop", &TFileTransferWindow::AbortBtn, 7, 'B', mrCancel},
        {"retry_sends_nak_and_keeps_serving", &TFileTransferWindow::RetryBtn, 12, 'N', kStillOpen},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        OnScreen S;
        TransferEngine E;
        E.Kermit.ServerMode = true;
        E.Kermit.ExpectSeq = R.Seq;
        S.Form.AttachKermit(&E.Kermit);
        bool Modal = false;
        EXPECT_EQ(RunModal(S,
                           [&] {
                               Modal = S.Window->isModal() && S.Window->isVisible() && S.Form.InModalLoop();
                               QTest::mouseClick(S.Window->*R.Button, Qt::LeftButton);
                           }),
                  R.Result);
        EXPECT_TRUE(Modal);
        ASSERT_EQ(E.Frames.size(), 1u);
        EXPECT_EQ(E.Type(0), R.Sent);
        EXPECT_EQ(E.Seq(0), R.Seq);
        EXPECT_FALSE(S.Window->isVisible());
        EXPECT_FALSE(S.Form.Visible());
    }
}

TEST_F(FileTransferWindowTest, UserCannotCloseItFromTheFrameOrWithEsc)
{
    OnScreen S;
    EXPECT_EQ(RunModal(S, [&] { S.Window->close(); }), kStillOpen);
    EXPECT_EQ(RunModal(S, [&] { QTest::keyClick(S.Window, Qt::Key_Escape); }), kStillOpen);
}

TEST_F(FileTransferWindowTest, ChangeDirCancelledKeepsWhereTheUserWent)
{
    Cwd.MakeDir("incoming");
    OnScreen S;
    S.Form.EnableChangeDir(true);
    S.Form.Show();
    bool Shown = false;
    TChangeDirDlg *Dialog = nullptr;
    test::WhenModal([] { return ChangeDirDlg; }, [&](TForm &F) {
        auto &D = static_cast<TChangeDirDlg &>(F);
        Shown = D.InModalLoop();
        Dialog = &D;
        EXPECT_EQ(D.parentWidget(), S.Window);
        D.DirectoryListBox->SetDirectory(Cwd.Path("incoming"));
        QTest::mouseClick(D.Cancel, Qt::LeftButton);
    });
    QTest::mouseClick(S.Window->ChangeDirBtn, Qt::LeftButton);
    EXPECT_TRUE(Shown);
    EXPECT_NE(Dialog, nullptr);
    EXPECT_EQ(ChangeDirDlg, nullptr);
    EXPECT_EQ(S.Window->findChild<TChangeDirDlg *>(), nullptr) << "destroyed, not kept";
    EXPECT_EQ(files::CurrentDirectory(), Cwd.Path("incoming"));
    EXPECT_EQ(S.Window->PathLabel->text(), Q(Cwd.Path("incoming")));
    EXPECT_EQ(S.Form.Caption(TTransferCaption::Path), Q(Cwd.Path("incoming")));
}

TEST_F(FileTransferWindowTest, PathWiderThanItsLabelIsClipped)
{
    OnScreen S;
    const std::string Deep = "a-rather-long-directory-name/and-another-long-one/and-a-third";
    Cwd.MakeDir(Deep);
    ASSERT_TRUE(files::SetCurrentDirectory(Cwd.Path(Deep)));
    S.Form.ResetLabels();
    const TLabel &Path = *S.Window->PathLabel;
    EXPECT_GT(Path.fontMetrics().horizontalAdvance(Path.text()), Path.width());
    EXPECT_EQ(Path.width(), 195) << "the label keeps its size";
    EXPECT_FALSE(Path.wordWrap());
}

} // namespace
} // namespace nuxkerm::forms
