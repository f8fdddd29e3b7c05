// The form machinery: scaling, fonts, frames, the builder's checks, and the
// form class's modal results, Close, Esc and frame-close handling.
#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include "forms/caption_text.h"
#include "forms/changdir.h"
#include "forms/form_font.h"
#include "forms/form_frame.h"
#include "forms/form_scale.h"
#include "forms/overwrit.h"
#include "forms/tform.h"
#include "forms/transdlg.h"
#include "forms/transdlg_window.h"
#include "modal_driver.h"
#include "stderr_capture.h"

namespace nuxkerm::forms {
namespace {

using test::kStillOpen;
using test::RunModal;

// The resolutions are given by hand, so the results do not depend on the screen the test runs on.
TEST(FormScale, RoundsToTheNearestPixel)
{
    struct Row {
        const char *Name;
        int Screen, Design, Value, Expected;
    };
    // The negative row guards against rounding by adding one half and truncating: -37 at 96 on 120
    // is -29.6, which that method would turn into -29 instead of -30.
    const Row Rows[] = {
        {"same_resolution_unchanged", 96, 96, 317, 317},
        {"120_on_96_rounds_down", 96, 120, 369, 295},    // 295.2
        {"120_on_96_rounds_up", 96, 120, 37, 30},        // 29.6
        {"120_on_96_half_rounds_up", 96, 120, 5, 4},     // 4.0
        {"120_on_144_grows", 144, 120, 20, 24},
        {"negative_rounds_away_from_zero", 96, 120, -37, -30},
    };
    for (const Row &R : Rows)
        EXPECT_EQ(TScale(R.Screen, R.Design)(R.Value), R.Expected) << R.Name;
}

TEST(FormFont, MapsFaceHeightAndWeight)
{
    // Design is the resolution the font's height was given for. Stretch is QFont's width in
    // percent, 100 being the normal width.
    struct Row {
        const char *Name;
        TFontDescription Font;
        int Design;
        int PixelSize;
        bool Bold;
        int Stretch;
    };
    // The second row scales the height and the third does not, yet both end at 14 pixels: 18 * 96
    // / 120 is 14.4. The stretch depends on the face and stays 82 in both.
    const Row Rows[] = {
        {"ms_sans_serif_bold_at_96", {"MS Sans Serif", 11, true}, 96, 11, true, 87},
        {"system_at_120_shown_at_96", {"System", 18, false}, 120, 14, false, 82},
        {"system_at_96", {"System", 14, false}, 96, 14, false, 82},
        {"other_face_keeps_its_width", {"Courier", 12, false}, 96, 12, false, 100},
    };
    for (const Row &R : Rows) {
        const QFont F = MapFont(R.Font, TScale(96, R.Design));
        EXPECT_EQ(F.pixelSize(), R.PixelSize) << R.Name;
        EXPECT_EQ(F.bold(), R.Bold) << R.Name;
        EXPECT_EQ(F.stretch(), R.Stretch) << R.Name;
        EXPECT_EQ(F.styleHint(), QFont::SansSerif) << R.Name;
    }
}

TEST(FormFrame, StylesOfferWhatTheySay)
{
    struct Row {
        const char *Name;
        TBorderStyle Style;
        // Sizeable and Closable are separate columns because a frame can be resizable and still
        // refuse to be closed, as the last row has it.
        bool CloseButton, Sizeable, Closable;
    };
    const Row Rows[] = {
        {"dialog_without_system_menu", TBorderStyle::DialogNoSystemMenu, false, false, false},
        {"sizeable_with_system_menu", TBorderStyle::SizeableWithSystemMenu, true, true, true},
        {"sizeable_without_system_menu", TBorderStyle::SizeableNoSystemMenu, false, true, false},
    };
    for (const Row &R : Rows) {
        const Qt::WindowFlags F = FrameFlags(R.Style);
        EXPECT_TRUE(F.testFlag(Qt::Dialog) && F.testFlag(Qt::WindowTitleHint)) << R.Name;
        // Without this hint Qt adds its default title bar buttons, and leaving the close button
        // out of the flags would not remove it.
        EXPECT_TRUE(F.testFlag(Qt::CustomizeWindowHint)) << R.Name;
        EXPECT_EQ(F.testFlag(Qt::WindowCloseButtonHint), R.CloseButton) << R.Name;
        EXPECT_EQ(F.testFlag(Qt::WindowSystemMenuHint), R.CloseButton) << R.Name;
        EXPECT_FALSE(F.testFlag(Qt::WindowMinMaxButtonsHint)) << R.Name;
        EXPECT_EQ(IsSizeable(R.Style), R.Sizeable) << R.Name;
        EXPECT_EQ(IsClosableFromFrame(R.Style), R.Closable) << R.Name;
    }
}

TEST(CaptionText, CutsAt255BytesOnASequenceBoundary)
{
    // The limit counts bytes of UTF-8, while size() of the result counts UTF-16 units; for plain
    // ASCII the two agree.
    EXPECT_EQ(Caption255(std::string(300, 'a')).size(), 255);
    EXPECT_EQ(Caption255("short"), "short");
    // 127 two-byte characters end at byte 254; the 128th would straddle 255.
    std::string Accents;
    // 130 two-byte characters make 260 bytes, enough to pass the limit.
    for (int I = 0; I < 130; ++I)
        Accents += "\xC3\xA9";
    EXPECT_EQ(Caption255(Accents).size(), 127);
    // A character cut in half would decode to the replacement character.
    EXPECT_FALSE(Caption255(Accents).contains(QChar::ReplacementCharacter));
    // The same limit in the other direction: 130 characters would need 260 bytes, and 127 whole
    // ones take 254.
    EXPECT_EQ(FromCaption255(QString(130, QChar(0xE9))).size(), 254u);
}

// A form of the test's own, to see the form class at work.
class TTestForm : public TForm {
public:
    // FormCreate has run once by the time the constructor returns. A description that does not
    // hold together makes the constructor throw.
    explicit TTestForm(const TFormDescription &D) : TForm(nullptr)
    {
        Build(D);
        Created();
    }
    void FormCreate(QObject *) { ++Creates; }
    // Notes whether the modal loop is still running at the time of the click, which shows the
    // order of handler and result.
    void OkClick(QObject *) { OkSawLoop = InModalLoop(); }
    void CancelClick(QObject *) { ++CancelClicks; }
    // Stands for a handler that fails; the text is what the test later looks for on stderr.
    void FailingClick(QObject *) { throw std::runtime_error("disk full"); }
    // Null when the form's description has no button of that name, as with CancelBtn in
    // kNoCancelForm.
    QPushButton *Button(const char *Name) { return findChild<QPushButton *>(Name); }

    int Creates = 0;
    bool OkSawLoop = false;
    int CancelClicks = 0;
};

using K = TControlKind;
// The buttons differ in what a click should do to the loop: OkBtn and CancelBtn carry a result and
// a handler, FailBtn a result and a handler that throws, PlainBtn neither. CancelBtn alone is
// marked Cancel, which makes it the one Esc presses.
constexpr std::array<TControlDescription, 4> kTestControls{{
    {.Name = "OkBtn", .Kind = K::Button, .Left = 8, .Top = 8, .Width = 80, .Height = 25, .Caption = "&OK",
     .TabOrder = 0, .ModalResult = mrOk, .OnClick = Handler<&TTestForm::OkClick>},
    {.Name = "CancelBtn", .Kind = K::Button, .Left = 96, .Top = 8, .Width = 80, .Height = 25, .Caption = "Cancel",
     .TabOrder = 1, .ModalResult = mrCancel, .Cancel = true, .OnClick = Handler<&TTestForm::CancelClick>},
    {.Name = "FailBtn", .Kind = K::Button, .Left = 8, .Top = 40, .Width = 80, .Height = 25, .Caption = "Fail",
     .TabOrder = 2, .ModalResult = mrOk, .OnClick = Handler<&TTestForm::FailingClick>},
    {.Name = "PlainBtn", .Kind = K::Button, .Left = 96, .Top = 40, .Width = 80, .Height = 25, .Caption = "Plain",
     .TabOrder = 3},
}};
// No control is marked Cancel here, so Esc has nothing to press.
constexpr std::array<TControlDescription, 1> kNoCancelControls{{
    {.Name = "OkBtn", .Kind = K::Button, .Left = 8, .Top = 8, .Width = 80, .Height = 25, .Caption = "&OK",
     .TabOrder = 0, .ModalResult = mrOk},
}};

// The description keeps a span, not a copy, so the controls must outlive it; for a constexpr
// description they must have static storage. The handler belongs to TTestForm, so the result is
// meant for forms of that class.
constexpr TFormDescription Described(TBorderStyle Style, std::span<const TControlDescription> Controls)
{
    return {.Name = "TTestForm",
            .Caption = "Test",
            .ClientWidth = 200,
            .ClientHeight = 80,
            .BorderStyle = Style,
            .Font = {"MS Sans Serif", 11, false},
            .OnCreate = Handler<&TTestForm::FormCreate>,
            .Controls = Controls};
}
constexpr TFormDescription kSizeableForm = Described(TBorderStyle::SizeableWithSystemMenu, kTestControls);
constexpr TFormDescription kDialogForm = Described(TBorderStyle::DialogNoSystemMenu, kTestControls);
constexpr TFormDescription kNoCancelForm = Described(TBorderStyle::SizeableWithSystemMenu, kNoCancelControls);

TEST(Form, OnCreateRunsOnceWhenBuilt)
{
    TTestForm Form(kSizeableForm);
    EXPECT_EQ(Form.Creates, 1);
}

TEST(Form, ModalLoopEndsAsItsButtonsAndCloseSay)
{
    struct Row {
        const char *Name;
        const TFormDescription *Description;
        // A plain function pointer will do, as the actions in the table capture nothing and get
        // the form as an argument.
        void (*Act)(TTestForm &);
        int Result;
    };
    // kStillOpen is the result RunModal's driver sets when the action has left the loop running,
    // so in these rows it means that nothing closed the form. Close is the form's own method and
    // works under any frame; close is QWidget's, the way a click on the frame arrives, and it
    // obeys the border style.
    const Row Rows[] = {
        {"ok_button_gives_ok", &kSizeableForm, [](TTestForm &F) { F.Button("OkBtn")->click(); }, mrOk},
        {"cancel_button_gives_cancel", &kSizeableForm, [](TTestForm &F) { F.Button("CancelBtn")->click(); },
         mrCancel},
        {"esc_presses_the_cancel_button", &kSizeableForm, [](TTestForm &F) { QTest::keyClick(&F, Qt::Key_Escape); },
         mrCancel},
        {"esc_without_cancel_button_does_nothing", &kNoCancelForm,
         [](TTestForm &F) { QTest::keyClick(&F, Qt::Key_Escape); }, kStillOpen},
        {"button_without_modal_result_stays", &kSizeableForm, [](TTestForm &F) { F.Button("PlainBtn")->click(); },
         kStillOpen},
        {"close_gives_cancel", &kSizeableForm, [](TTestForm &F) { F.Close(); }, mrCancel},
        {"close_twice_changes_nothing", &kSizeableForm,
         [](TTestForm &F) {
             // Both calls come before the loop has had a turn to end, so the second finds a result
             // already set and must leave it alone.
             F.Close();
             F.Close();
         },
         mrCancel},
        {"frame_close_with_system_menu_gives_cancel", &kSizeableForm, [](TTestForm &F) { F.close(); }, mrCancel},
        {"frame_close_without_system_menu_refused", &kDialogForm, [](TTestForm &F) { F.close(); }, kStillOpen},
    };
    for (const Row &R : Rows) {
        // A fresh form per row, so no result or click count carries over from the row before.
        TTestForm Form(*R.Description);
        EXPECT_EQ(RunModal(Form, [&] { R.Act(Form); }), R.Result) << R.Name;
        EXPECT_FALSE(Form.InModalLoop()) << R.Name;
        EXPECT_FALSE(Form.isVisible()) << R.Name;
    }
}

// The result must wait for the handler: were it to end the loop first, OkSawLoop would stay false.
// The result can still be read after the loop is over.
TEST(Form, HandlerRunsInsideTheLoopBeforeTheResultEndsIt)
{
    TTestForm Form(kSizeableForm);
    EXPECT_EQ(RunModal(Form, [&] { Form.Button("OkBtn")->click(); }), mrOk);
    EXPECT_TRUE(Form.OkSawLoop);
    EXPECT_EQ(Form.ModalResult(), mrOk);
}

TEST(Form, FailingHandlerIsReportedAndTheButtonStillEndsTheLoop)
{
    TTestForm Form(kSizeableForm);
    // In place before the loop starts, since the report is written while the loop runs.
    test::StderrCapture Errors;
    // Qt does not support exceptions thrown through its event loop, so the form has to catch this
    // one itself. FailBtn's mrOk then still applies.
    EXPECT_EQ(RunModal(Form, [&] { Form.Button("FailBtn")->click(); }), mrOk);
    EXPECT_NE(Errors.Take().find("disk full"), std::string::npos);
}

TEST(Form, ModelessCloseHidesAndKeepsTheForm)
{
    TTestForm Form(kDialogForm);
    Form.show();
    ASSERT_TRUE(Form.isVisible());
    Form.close(); // from the frame: refused without a system menu
    EXPECT_TRUE(Form.isVisible());
    // The form's own Close is not bound by the border style, so it hides a form whose frame
    // refuses to close.
    Form.Close();
    EXPECT_FALSE(Form.isVisible());
    Form.show(); // shown again, as the next file of a series does
    EXPECT_TRUE(Form.isVisible());
}

// The form is shown without a loop here, so there is nothing for the result to end and the window
// stays up.
TEST(Form, SetModalResultOutsideTheLoopOnlyStoresIt)
{
    TTestForm Form(kSizeableForm);
    Form.show();
    Form.SetModalResult(mrOk);
    EXPECT_TRUE(Form.isVisible());
    EXPECT_EQ(Form.ModalResult(), mrOk);
    // The mrOk stored above must be cleared when the loop starts; left in place, it could come
    // back instead of the mrCancel of this Close.
    EXPECT_EQ(RunModal(Form, [&] { Form.Close(); }), mrCancel) << "a new loop starts without a result";
}

TEST(FormBuilder, RefusesDescriptionsThatDoNotHoldTogether)
{
    // Static because the constexpr descriptions below hold a span over these arrays, and a
    // constant may point only at static storage. Neither GroupBox1 nor Nowhere is the name of a
    // control in its description.
    static constexpr std::array<TControlDescription, 1> kOrphan{{
        {.Name = "Radio", .Kind = K::RadioButton, .Parent = "GroupBox1", .Caption = "x"},
    }};
    static constexpr std::array<TControlDescription, 1> kBadBuddy{{
        {.Name = "Label", .Kind = K::Label, .Caption = "&x", .FocusControl = "Nowhere"},
    }};
    static constexpr TFormDescription kOrphanForm = Described(TBorderStyle::DialogNoSystemMenu, kOrphan);
    static constexpr TFormDescription kBadBuddyForm = Described(TBorderStyle::DialogNoSystemMenu, kBadBuddy);
    // The braces matter: with parentheses the statement would declare a variable called
    // kOrphanForm instead of building a form from it.
    EXPECT_THROW(TTestForm{kOrphanForm}, std::logic_error);
    EXPECT_THROW(TTestForm{kBadBuddyForm}, std::logic_error);
}

// Received packets reach the engine through events; a modal dialog must go
// on dispatching them. The probe, posted before the loop starts, ends it.
class TProbe : public QObject {
public:
    explicit TProbe(TForm *F) : form_(F) {}
    bool event(QEvent *E) override
    {
        // Other events sent to the probe keep QObject's handling.
        if (E->type() != QEvent::User)
            return QObject::event(E);
        // Read before Close, which hides the form and ends the loop.
        DeliveredInLoop = form_->InModalLoop() && form_->isVisible();
        form_->Close();
        return true;
    }
    bool DeliveredInLoop = false;

private:
    // Not owned; the form has to outlive the probe.
    TForm *form_;
};

TEST(Form, EveryDialogDispatchesEventsWhileModal)
{
    struct Row {
        const char *Name;
        std::unique_ptr<TForm> (*Make)();
    };
    const Row Rows[] = {
        {"file_transferring",
         [] {
             // Static so that the dialog outlives the window, which is built on a reference to it.
             static TFileTransfer Dialog;
             return std::unique_ptr<TForm>(new TFileTransferWindow(Dialog));
         }},
        {"change_directory", [] { return std::unique_ptr<TForm>(new TChangeDirDlg); }},
        {"file_already_exists", [] { return std::unique_ptr<TForm>(new TOverwriteForm); }},
    };
    for (const Row &R : Rows) {
        const std::unique_ptr<TForm> Form = R.Make();
        // Declared after the form and so destroyed first, which keeps its pointer valid
        // throughout.
        TProbe Probe(Form.get());
        // The event queue takes ownership of the event. Posting only queues it, so it waits for a
        // loop to deliver it.
        QCoreApplication::postEvent(&Probe, new QEvent(QEvent::User));
        // The script is empty, so mrCancel can come only from the probe's Close. A dialog that
        // held events back would be ended by the driver with kStillOpen and fail here instead of
        // hanging.
        EXPECT_EQ(RunModal(*Form, [] {}), mrCancel) << R.Name;
        EXPECT_TRUE(Probe.DeliveredInLoop) << R.Name;
    }
}

} // namespace
} // namespace nuxkerm::forms
