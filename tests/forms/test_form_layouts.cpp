// The three dialogs as built: window, font, every control's kind, place,
// size and caption, the tab order, and the default, cancel and active
// controls, checked on the widgets against the design values.
#include <QAbstractButton>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "forms/changdir.h"
#include "forms/form_scale.h"
#include "forms/overwrit.h"
#include "forms/transdlg.h"
#include "forms/transdlg_window.h"
#include "kermit/kermit.h"
#include "serial/serivo.h"

namespace nuxkerm::forms {
namespace {

// Design pixels at the screen's resolution, rounded as a designer's tool would.
int Scaled(int Value, int Design)
{
    // The cast makes the division floating-point, and lround takes halves away from zero. A width
    // of 369 designed at 120 becomes 295 on a 96 dpi screen (295.2), and a height of 296 becomes
    // 237 (236.8).
    return static_cast<int>(std::lround(Value * static_cast<double>(ScreenPixelsPerInch()) / Design));
}

// A group box keeps its caption in the title property. Other controls are read through the "text"
// property by name, which spares a cast per widget class; a widget without that property yields an
// empty string.
QString CaptionOf(const QObject *Control)
{
    if (const auto *Group = qobject_cast<const QGroupBox *>(Control))
        return Group->title();
    return Control->property("text").toString();
}

// Place and size are in design pixels, relative to the control's own parent as QWidget::geometry
// gives them: OverwriteBtn's 26, 26 counts from the corner of GroupBox1, not of the form.
struct Row {
    // The object name that findChild looks up.
    const char *Name;
    const char *Class; // Qt's class name of the widget
    int Left, Top, Width, Height;
    const char *Caption; // nullptr: not checked (set at run time)
    bool SizesItself = false; // only the place is fixed
};

// Width and Height are the client area, since QWidget::size leaves out the window frame. Design is
// the resolution from which the numbers in the layout's rows are scaled too.
struct Window {
    const char *Caption;
    int Width, Height, Design;
    int FontPixels; // at the design resolution
    bool Bold;
    bool Sizeable, CloseButton;
};

// Make is a function so that a form is built when the test reaches its layout and is gone before
// the next one is made.
struct Layout {
    const char *Name;
    std::function<std::unique_ptr<TForm>()> Make;
    Window Frame;
    std::vector<Row> Rows;
    // Neighbours in this list are compared pairwise; the step from the last control back to the
    // first is not checked.
    std::vector<const char *> TabOrder;
    const char *Default; // nullptr: none
    // For Cancel and Active, nullptr demands that the form has no such control, rather than
    // skipping the check.
    const char *Cancel;
    const char *Active;
};

// The dialog the File Transferring window of a layout row shows.
TFileTransfer &SomeTransferDialog()
{
    // The window is built on a reference to this dialog. Being static, it is made on the first
    // call, when the application object exists, and outlives the window.
    static TFileTransfer Dialog;
    return Dialog;
}

std::vector<Layout> Layouts()
{
    // A nullptr caption is skipped, while "" must really be empty: FileNameLabel and BytesLabel
    // start without text. PacketInfo's top of 148 lies below the window's height of 139 on
    // purpose.
    return {
        {"TFILETRANSFER",
         [] { return std::unique_ptr<TForm>(new TFileTransferWindow(SomeTransferDialog())); },
         {"File Transferring", 317, 139, 96, 11, true, false, false},
         {
             {"Label1", "nuxkerm::forms::TLabel", 10, 10, 64, 13, "Directory : "},
             {"PathLabel", "nuxkerm::forms::TLabel", 85, 10, 195, 13, nullptr},
             {"Label3", "nuxkerm::forms::TLabel", 10, 39, 65, 13, "FileName : "},
             {"FileNameLabel", "nuxkerm::forms::TLabel", 85, 39, 124, 13, ""},
             {"Label2", "nuxkerm::forms::TLabel", 10, 72, 109, 13, "Bytes Transfered : "},
             {"BytesLabel", "nuxkerm::forms::TLabel", 140, 72, 101, 13, ""},
             {"PacketInfo", "nuxkerm::forms::TLabel", 13, 148, 280, 14, "PacketInfo"},
             {"AbortBtn", "QPushButton", 10, 104, 82, 27, "&Abort"},
             {"RetryBtn", "QPushButton", 109, 104, 82, 27, "&Retry"},
             {"ChangeDirBtn", "QPushButton", 208, 104, 89, 27, "Change &Dir"},
         },
         {"AbortBtn", "RetryBtn", "ChangeDirBtn"},
         nullptr,
         nullptr,
         nullptr},
        {"TCHANGEDIRDLG",
         [] { return std::make_unique<TChangeDirDlg>(); },
         {"Change Directory", 369, 296, 120, 18, false, true, true},
         {
             {"Label2", "nuxkerm::forms::TLabel", 9, 8, 100, 20, "&Directories : "},
             {"DirLabel", "nuxkerm::forms::TLabel", 9, 31, 342, 20, nullptr},
             {"DirectoryListBox", "nuxkerm::forms::TDirectoryListBox", 9, 59, 229, 165, nullptr},
             {"Label1", "nuxkerm::forms::TLabel", 9, 231, 64, 20, "Dri&ves : "},
             {"DriveComboBox", "nuxkerm::forms::TDriveComboBox", 9, 259, 229, 26, nullptr},
             {"OK", "QPushButton", 253, 69, 103, 37, "&OK"},
             {"Cancel", "QPushButton", 253, 118, 103, 36, "&Cancel"},
         },
         {"DirectoryListBox", "DriveComboBox", "OK", "Cancel"},
         nullptr,
         "Cancel",
         "OK"},
        {"TOVERWRITEFORM",
         [] { return std::make_unique<TOverwriteForm>(); },
         {"File Already Exists!!", 262, 198, 96, 14, false, true, false},
         {
             {"FileLabel", "nuxkerm::forms::TLabel", 19, 6, 48, 13, "FileLabel", true},
             {"Label1", "nuxkerm::forms::TLabel", 19, 29, 203, 16, "already exists, do you want to  ", true},
             {"GroupBox1", "QGroupBox", 16, 51, 225, 110, "Your choices"},
             {"OverwriteBtn", "QRadioButton", 26, 26, 107, 13, "&Overwrite it"},
             {"SaveAsBtn", "QRadioButton", 26, 48, 163, 14, "&Save as another file"},
             {"FileNameEdit", "QLineEdit", 42, 74, 138, 23, "FileNameEdit"},
             {"OK", "QPushButton", 96, 166, 71, 27, "OK"},
         },
         {"OverwriteBtn", "SaveAsBtn", "FileNameEdit", "OK"},
         "OK",
         nullptr,
         "OK"},
    };
}

// The next control that Tab reaches from W.
QWidget *NextTabStop(QWidget *W)
{
    // The focus chain is a ring that also holds labels, containers and the window itself, so the
    // walk steps over whatever Tab would not stop at and ends on coming back to W. Visibility is
    // not asked about, because the test walks forms that have not been shown yet.
    for (QWidget *Next = W->nextInFocusChain(); Next != W; Next = Next->nextInFocusChain())
        if ((Next->focusPolicy() & Qt::TabFocus) && Next->isEnabled() && Next != W->window())
            return Next;
    // W is the sole tab stop of its form.
    return nullptr;
}

TEST(FormLayout, BuiltWidgetsMatchTheDescriptions)
{
    // The ASSERT checks below leave the whole test, so a missing control also keeps the later
    // layouts from being checked.
    for (const Layout &L : Layouts()) {
        // Control names such as Label1 and OK recur between the dialogs, so a failure message
        // needs the form's name as well as the control's.
        SCOPED_TRACE(L.Name);
        const std::unique_ptr<TForm> Form = L.Make();
        const Window &W = L.Frame;
        EXPECT_EQ(Form->windowTitle(), W.Caption);
        EXPECT_EQ(Form->size(), QSize(Scaled(W.Width, W.Design), Scaled(W.Height, W.Design)));
        // A window of fixed size has equal minimum and maximum sizes; any difference between them
        // means the user can resize it.
        EXPECT_EQ(Form->minimumSize() != Form->maximumSize(), W.Sizeable);
        EXPECT_EQ(Form->windowFlags().testFlag(Qt::WindowCloseButtonHint), W.CloseButton);
        EXPECT_FALSE(Form->windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
        EXPECT_EQ(Form->font().pixelSize(), Scaled(W.FontPixels, W.Design));
        EXPECT_EQ(Form->font().bold(), W.Bold);

        for (const Row &R : L.Rows) {
            SCOPED_TRACE(R.Name);
            // The search goes down through nested widgets, so the controls inside GroupBox1 are
            // found from the form too.
            const auto *C = Form->findChild<QWidget *>(R.Name);
            ASSERT_NE(C, nullptr);
            EXPECT_STREQ(C->metaObject()->className(), R.Class);
            // Place and size are rounded separately, not the right and bottom edges. At 96 dpi the
            // OK button of Change Directory has left 202 and width 82, ending at 284, where
            // scaling its edge of 356 would give 285.
            const QRect Expected(Scaled(R.Left, W.Design), Scaled(R.Top, W.Design), Scaled(R.Width, W.Design),
                                 Scaled(R.Height, W.Design));
            // The width of such a label follows from its text and the font in use, so no design
            // number can be expected of it.
            if (R.SizesItself) {
                EXPECT_EQ(C->pos(), Expected.topLeft());
            } else {
                EXPECT_EQ(C->geometry(), Expected);
            }
            if (R.Caption != nullptr) {
                EXPECT_EQ(CaptionOf(C), QString::fromUtf8(R.Caption));
            }
            // Checked both ways: the button named as default must be it, and the other push
            // buttons listed must not be. Radio buttons fail the cast and are passed over.
            if (const auto *Button = qobject_cast<const QPushButton *>(C)) {
                EXPECT_EQ(Button->isDefault(), L.Default != nullptr && qstrcmp(L.Default, R.Name) == 0);
            }
        }

        // Starts at 1 because each control is compared with the one before it. A tab stop missing
        // from the list would turn up as Next and fail the comparison.
        for (std::size_t I = 1; I < L.TabOrder.size(); ++I) {
            auto *From = Form->findChild<QWidget *>(L.TabOrder[I - 1]);
            ASSERT_NE(From, nullptr);
            QWidget *Next = NextTabStop(From);
            ASSERT_NE(Next, nullptr) << "after " << L.TabOrder[I - 1];
            EXPECT_EQ(Next->objectName(), L.TabOrder[I]) << "after " << L.TabOrder[I - 1];
        }

        EXPECT_EQ(Form->CancelButton() ? Form->CancelButton()->objectName() : QString(),
                  L.Cancel ? L.Cancel : "");
        EXPECT_EQ(Form->ActiveControl() ? Form->ActiveControl()->objectName() : QString(),
                  L.Active ? L.Active : "");
        // focusWidget names the child that gets the focus once the window is activated, so this
        // works without the window being active on the screen.
        if (L.Active != nullptr) {
            Form->show();
            ASSERT_NE(Form->focusWidget(), nullptr);
            EXPECT_EQ(Form->focusWidget()->objectName(), L.Active);
            Form->Close();
        }
    }
}

TEST(FormLayout, FileTransferParts)
{
    // Declared before the window, and so destroyed after it.
    TFileTransfer Dialog;
    TFileTransferWindow Form(Dialog);
    // Regular, not bold like the rest of the form.
    EXPECT_FALSE(Form.PathLabel->font().bold());
    EXPECT_EQ(Form.PathLabel->font().pixelSize(), Scaled(11, 96));
    // Below the client area: never seen.
    EXPECT_FALSE(Form.rect().intersects(Form.PacketInfo->geometry()));
    // The port component is a control of the form, with its place but no
    // window; the transfer talks through the dialog's own.
    const auto *Placed = Form.findChild<TSerivo *>("FComm");
    ASSERT_NE(Placed, nullptr);
    EXPECT_EQ(Placed->parent(), &Form);
    // Compared without Scaled: the property holds the design values whatever the screen's
    // resolution.
    EXPECT_EQ(Placed->property("controlGeometry").toRect(), QRect(258, 32, 22, 25));
    EXPECT_NE(Placed, Dialog.FComm);
    EXPECT_FALSE(Placed->IsOpen());
    // With mrNone a click ends no modal loop by itself; what these buttons do is left to their
    // handlers.
    for (const QAbstractButton *B : {Form.AbortBtn, Form.RetryBtn, Form.ChangeDirBtn})
        EXPECT_EQ(Form.ButtonModalResult(B), mrNone) << B->objectName().toStdString();
}

TEST(FormLayout, ChangeDirectoryParts)
{
    TChangeDirDlg Form;
    // The buddy is where the caption's accelerator leads: Alt+D goes to the directory list, Alt+V
    // to the drive box.
    EXPECT_EQ(Form.Label2->buddy(), Form.DirectoryListBox);
    EXPECT_EQ(Form.Label1->buddy(), Form.DriveComboBox);
    EXPECT_EQ(Form.DirectoryListBox->DirLabel(), Form.DirLabel);
    EXPECT_EQ(Form.DriveComboBox->DirList(), Form.DirectoryListBox);
    EXPECT_EQ(Form.DirectoryListBox->ItemHeight(), Scaled(20, 120));
    // Measures the row as laid out, besides the height the list states. Item 0 must exist, so the
    // list has to be filled by the time the form is built. At 96 dpi both heights are 16.
    EXPECT_EQ(Form.DirectoryListBox->visualItemRect(Form.DirectoryListBox->item(0)).height(), Scaled(20, 120));
    EXPECT_EQ(Form.ButtonModalResult(Form.OK), mrOk);
    EXPECT_EQ(Form.ButtonModalResult(Form.Cancel), mrCancel);
}

TEST(FormLayout, FileAlreadyExistsParts)
{
    TOverwriteForm Form;
    EXPECT_TRUE(Form.OverwriteBtn->isChecked());
    EXPECT_FALSE(Form.SaveAsBtn->isChecked());
    // Radio buttons under one parent exclude each other in Qt, and the design places of these
    // controls count from the group box.
    EXPECT_EQ(Form.OverwriteBtn->parent(), Form.GroupBox1);
    EXPECT_EQ(Form.FileNameEdit->parent(), Form.GroupBox1);
    // Enabled even while Overwrite is chosen. The tab order check relies on it, as NextTabStop
    // skips disabled controls.
    EXPECT_TRUE(Form.FileNameEdit->isEnabled());
    EXPECT_EQ(Form.ButtonModalResult(Form.OK), mrOk);
    // Sizes itself to its caption.
    const int Before = Form.FileLabel->width();
    // The widths are compared with each other and with the size hint, not with pixel counts, which
    // would depend on the fonts installed.
    Form.SetFileName("A-MUCH-LONGER-NAME-THAN-THE-DESIGN-ONE.TXT");
    EXPECT_GT(Form.FileLabel->width(), Before);
    EXPECT_GE(Form.FileLabel->width(), Form.FileLabel->sizeHint().width());
}

} // namespace
} // namespace nuxkerm::forms
