#include "app/application.h"

#include "app/owner.h"
#include "app/report.h"
#include "app/standard_error.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <map>
#include <string>

namespace nuxkerm::app {

namespace {

QGuiApplication *GuiApplication() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()); }

// Native windows of the host, wrapped for use as transient parents. A dialog
// refers to its owner's wrapper for as long as it lives, so a wrapper is kept
// until the application object goes; a host names its window once or a few
// times, so they are few.
QWindow *ForeignOwner(NUXKERM_WINDOW Wnd)
{
    static QPointer<QCoreApplication> ForApplication;
    static std::map<NUXKERM_WINDOW, QPointer<QWindow>> Wrappers;
    if (ForApplication != QCoreApplication::instance()) {
        Wrappers.clear(); // those of an application object that has gone
        ForApplication = QCoreApplication::instance();
    }
    QPointer<QWindow> &Wrapper = Wrappers[Wnd];
    if (Wrapper.isNull())
        Wrapper = QWindow::fromWinId(static_cast<WId>(Wnd));
    return Wrapper;
}

// Only one level of our own: a second hourglass does not stack, and a single
// crDefault undoes it.
int CurrentCursor = crDefault;
bool CursorOverridden = false;

} // namespace

QApplication *EnsureApplication()
{
    if (QCoreApplication *Existing = QCoreApplication::instance())
        return qobject_cast<QApplication *>(Existing);
    const char *Platforms = ChoosePlatform();
    QuietQtMessages();
    // Qt keeps references to argc and argv for the application's lifetime.
    static char Name[] = "nuxkerm";
    static char PlatformOption[] = "-platform";
    static std::string PlatformList;
    static char *Argv[] = {Name, nullptr, nullptr, nullptr};
    static int Argc = 1;
    if (Platforms != nullptr) {
        PlatformList = Platforms;
        Argv[1] = PlatformOption;
        Argv[2] = PlatformList.data();
        Argc = 3;
    }
    // Ours lives until the process ends: destroying it at unload, while the
    // host may still hold Qt objects, is not safe.
    auto *App = new QApplication(Argc, Argv);
    TakeAsOurs(App);
    return App;
}

void ApplyOwner(QWidget *TopLevel)
{
    if (TopLevel == nullptr || GuiApplication() == nullptr)
        return;
    const NUXKERM_WINDOW Owner = OwnerWindow();
    // Without a display no host window exists to be owned by, and the
    // headless platforms cannot wrap foreign windows.
    if (Owner != 0 && !HasDisplay())
        return;
    TopLevel->winId(); // the native window, which carries the transient parent
    QWindow *Handle = TopLevel->windowHandle();
    if (Handle == nullptr)
        return;
    Handle->setTransientParent(Owner != 0 ? ForeignOwner(Owner) : nullptr);
}

int MessageBox(const std::string &Text, const std::string &Caption, unsigned Flags)
{
    if (EnsureApplication() == nullptr || !HasDisplay()) {
        ErrorLine(Caption + ": " + Text);
        return IDOK;
    }
    constexpr unsigned ButtonMask = 0x000F; // the other bits choose icons and modality
    const bool WithCancel = (Flags & ButtonMask) == MB_OKCANCEL;
    QMessageBox Box;
    Box.setWindowTitle(QString::fromStdString(Caption));
    Box.setText(QString::fromStdString(Text));
    Box.setStandardButtons(WithCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    Box.setDefaultButton(QMessageBox::Ok);
    Box.setEscapeButton(WithCancel ? QMessageBox::Cancel : QMessageBox::Ok);
    Box.setWindowModality(Qt::ApplicationModal);
    ApplyOwner(&Box);
    return Box.exec() == QMessageBox::Cancel ? IDCANCEL : IDOK;
}

void SetScreenCursor(int Cursor)
{
    const bool Hourglass = Cursor == crHourGlass;
    if (GuiApplication() != nullptr && Hourglass != CursorOverridden) {
        if (Hourglass)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QGuiApplication::restoreOverrideCursor();
        CursorOverridden = Hourglass;
    }
    CurrentCursor = Cursor;
}

int ScreenCursor() { return CurrentCursor; }

void InstallDialogErrorReporter()
{
    setErrorReporter([](const std::string &Message) {
        if (HasDisplay())
            MessageBox(Message, "NUXKERM", MB_OK);
        else
            ErrorLine("nuxkerm: " + Message);
    });
}

} // namespace nuxkerm::app
