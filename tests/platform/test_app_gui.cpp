// The application object, the message box, the owner window and the screen
// cursor. This program has its own main and starts with no application
// object, as a host without Qt would. Run on a headless machine, the AppGui
// tests see the offscreen platform; run under an X server (xvfb-run), the
// AppDisplay tests see a real one.
#include "app/application.h"
#include "app/clock.h"
#include "app/owner.h"
#include "app/pump.h"
#include "app/report.h"
#include "scoped_env.h"
#include "stderr_capture.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace nuxkerm::app {
namespace {

// A clock that stands still: the tick count stays 0 and waits return at once. Each Idle call
// leaves its bound in IdleBounds, so a test can count how often the pump would have waited without
// spending real time.
class RecordingClock final : public Clock {
public:
    std::vector<uint32_t> IdleBounds;
    uint32_t TickCount() override { return 0; }
    void Sleep(uint32_t) override {}
    void Idle(uint32_t MaxMs) override { IdleBounds.push_back(MaxMs); }
};

// Must run before anything makes the application object.
TEST(AppWithoutApplication, PumpWaitsAndCreatesNothing)
{
    if (QCoreApplication::instance() != nullptr)
        GTEST_SKIP() << "an application object exists already";
    RecordingClock Clock;
    ScopedClock Installed(Clock);
    // With no application object, a wake-up followed by one pump turn must come down to exactly
    // one idle wait, and neither call may create the object as a side effect.
    WakeUp();
    ProcessMessages();
    EXPECT_EQ(Clock.IdleBounds.size(), 1u);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(OwnerWindow(), 0u) << "no owner until the host names one";
}

TEST(AppGui, EnsureApplicationMakesOneAndKeepsIt)
{
    const bool Headless = std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
    // Sampled before EnsureApplication, after which an instance exists in any case. The platform
    // checks below hold only if this test made the object itself with no display named.
    const bool Fresh = QCoreApplication::instance() == nullptr;
    QApplication *App = EnsureApplication();
    ASSERT_NE(App, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), App);
    EXPECT_EQ(EnsureApplication(), App);
    if (Fresh && Headless) {
        // main removed this variable, so finding it still unset shows that offscreen was chosen
        // without leaving a trace in the environment.
        EXPECT_EQ(std::getenv("QT_QPA_PLATFORM"), nullptr) << "the environment is left as it was";
        EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
        EXPECT_FALSE(HasDisplay());
    }
}

// A display that is named but cannot be reached must not abort the host.
TEST(AppGui, UnreachableDisplayFallsBackToOffscreen)
{
    // The platform is fixed once the object exists. In a full run in file order the test above has
    // already made it, so this one does its work only when selected on its own.
    if (QCoreApplication::instance() != nullptr)
        GTEST_SKIP() << "an application object exists already";
    const nuxkerm::testing::ScopedEnv Unreachable("DISPLAY", ":4095"); // no X server listens there
    ASSERT_NE(EnsureApplication(), nullptr);
    EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_FALSE(HasDisplay());
}

TEST(AppGui, PumpDeliversPostedEventsUnderQApplication)
{
    EnsureApplication();
    RecordingClock Clock;
    ScopedClock Installed(Clock);
    int Delivered = 0;
    QTimer::singleShot(0, [&] { ++Delivered; });
    // Ten turns at most, so a pump that never delivers the timer fails the check below instead of
    // hanging.
    for (int Turn = 0; Turn < 10 && Delivered == 0; ++Turn)
        ProcessMessages();
    EXPECT_EQ(Delivered, 1);
}

TEST(AppGui, MessageBoxWithoutDisplayAnswersOkOnStandardError)
{
    EnsureApplication();
    if (HasDisplay())
        GTEST_SKIP() << "a display is present";
    // Even the box with a Cancel button answers IDOK when nobody can be asked. Each round has its
    // own capture, so the expected text is that of one box only.
    for (unsigned Flags : {MB_OK, MB_OKCANCEL}) {
        SCOPED_TRACE(Flags);
        test::StderrCapture Capture;
        EXPECT_EQ(MessageBox("Com port open failed !", "Warning", Flags), IDOK);
        EXPECT_EQ(Capture.Take(), "Warning: Com port open failed !\n");
    }
}

TEST(AppGui, DialogErrorReporterWithoutDisplayWritesStandardError)
{
    EnsureApplication();
    if (HasDisplay())
        GTEST_SKIP() << "a display is present";
    InstallDialogErrorReporter();
    test::StderrCapture Capture;
    EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("A.TXT: Permission denied"); }));
    EXPECT_EQ(Capture.Take(), "nuxkerm: A.TXT: Permission denied\n");
    // The reporter outlives the test, so it is cleared here to keep it from handling errors in
    // later ones.
    setErrorReporter({});
}

TEST(AppGui, HourglassIsOneLevelDeep)
{
    EnsureApplication();
    EXPECT_EQ(ScreenCursor(), crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    SetScreenCursor(crHourGlass);
    EXPECT_EQ(ScreenCursor(), crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // Qt stacks override cursors, and each needs its own restore. Setting the hourglass twice and
    // the default once must therefore leave no override at all.
    SetScreenCursor(crHourGlass);
    SetScreenCursor(crDefault);
    EXPECT_EQ(ScreenCursor(), crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "a second hourglass must not stack";

    // Going back to the default when no override is left must change nothing.
    SetScreenCursor(crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(AppGui, NoOwnerClearsTransientParent)
{
    EnsureApplication();
    QWindow Other;
    QDialog Dialog;
    // Asking for the id forces the native window into being; until then windowHandle() is null.
    Dialog.winId();
    Dialog.windowHandle()->setTransientParent(&Other);
    SetOwnerWindow(0);
    ApplyOwner(&Dialog);
    EXPECT_EQ(Dialog.windowHandle()->transientParent(), nullptr);
    // A null dialog must be accepted; the call passes by returning.
    ApplyOwner(nullptr);
}

// Clicks Button of the next modal message box once it is up (looking again
// every 10 ms, a few hundred times at most).
void AnswerNextMessageBox(QMessageBox::StandardButton Button, QString *Caption, QWindow **Parent, int Tries = 300)
{
    // The timer fires inside the modal box's own event loop, after the caller has gone on to open
    // it. The arguments are captured by value because this call has returned by then, but Caption
    // and Parent must point to variables that live until the click.
    QTimer::singleShot(10, [=] {
        auto *Box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (Box == nullptr) {
            // 300 further tries at 10 ms give the box about 3 seconds to appear.
            if (Tries > 0)
                AnswerNextMessageBox(Button, Caption, Parent, Tries - 1);
            return;
        }
        *Caption = Box->windowTitle();
        *Parent = Box->windowHandle() != nullptr ? Box->windowHandle()->transientParent() : nullptr;
        // The click comes last because it ends the modal loop, after which the box may be gone;
        // title and parent are read before it.
        Box->button(Button)->click();
    });
}

// Gives each test a host window, named to the library by its native id as a foreign program would
// do. Without a display SetUp skips the test body.
class AppDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        if (!HasDisplay())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        Host = std::make_unique<QWindow>();
        Host->create();
        SetOwnerWindow(static_cast<NUXKERM_WINDOW>(Host->winId()));
    }
    // Runs while Host still exists, so the library is not left holding the id of a destroyed
    // window. It also runs after a skip, when Host is null.
    void TearDown() override { SetOwnerWindow(0); }

    // Stands for the host program's main window; made once the application is.
    std::unique_ptr<QWindow> Host;
};

TEST_F(AppDisplay, OwnerBecomesTransientParent)
{
    QDialog Dialog;
    ApplyOwner(&Dialog);
    // No winId() call precedes this, so ApplyOwner itself has to create the dialog's native
    // window.
    QWindow *Parent = Dialog.windowHandle()->transientParent();
    ASSERT_NE(Parent, nullptr);
    // Compared by native id, since the parent is a wrapper object of the library's and not Host
    // itself.
    EXPECT_EQ(Parent->winId(), Host->winId());

    QDialog Second;
    ApplyOwner(&Second);
    EXPECT_EQ(Second.windowHandle()->transientParent(), Parent) << "one wrapper per host window";
}

TEST_F(AppDisplay, MessageBoxAnswersTheButtonClicked)
{
    struct Case {
        const char *Name;
        unsigned Flags;
        QMessageBox::StandardButton Click;
        int Expected;
    };
    const Case Cases[] = {
        {"ok_box", MB_OK, QMessageBox::Ok, IDOK},
        {"ok_cancel_ok", MB_OKCANCEL, QMessageBox::Ok, IDOK},
        {"ok_cancel_cancel", MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        QString Caption;
        QWindow *Parent = nullptr;
        // Has to be scheduled first, because MessageBox does not return until a button is clicked.
        AnswerNextMessageBox(C.Click, &Caption, &Parent);
        EXPECT_EQ(MessageBox("Com port open failed !", "Warning", C.Flags), C.Expected);
        EXPECT_EQ(Caption, "Warning");
        ASSERT_NE(Parent, nullptr);
        EXPECT_EQ(Parent->winId(), Host->winId());
    }
}

TEST_F(AppDisplay, DialogErrorReporterShowsABox)
{
    InstallDialogErrorReporter();
    QString Caption;
    QWindow *Parent = nullptr;
    AnswerNextMessageBox(QMessageBox::Ok, &Caption, &Parent);
    // The guarded call blocks in the box until the scheduled click, then reports the exception as
    // false.
    EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("A.TXT: Permission denied"); }));
    EXPECT_EQ(Caption, "NUXKERM");
    setErrorReporter({});
}

} // namespace
} // namespace nuxkerm::app

// Clearing the variable before any test runs makes the results independent of what the caller
// exported. InitGoogleTest takes the test flags from the command line, so a filter can give a test
// a fresh process with no application object.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The library chooses the platform itself when it makes the application.
    unsetenv("QT_QPA_PLATFORM");
    return RUN_ALL_TESTS();
}
