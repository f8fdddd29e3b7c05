// nuxkerm-screenshots OUTPUT_DIR: renders each dialog as a user sees it,
// with the contents of a transfer under way, to OUTPUT_DIR/<dialog>.png.
// The Change Directory dialog is shown in a directory tree made for the
// purpose (and removed afterwards), on this machine's real drives.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "app/application.h"
#include "files/files.h"
#include "forms/changdir.h"
#include "forms/overwrit.h"
#include "forms/setcomm.h"
#include "forms/transdlg.h"
#include "forms/transdlg_window.h"
#include "serial/serivo.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>

namespace {

using namespace nuxkerm;

// Lets the window system map, frame and paint the window.
void Settle(int Ms)
{
    QElapsedTimer Timer;
    Timer.start();
    while (Timer.elapsed() < Ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The window with its frame when the window system can show it (a screen
// grab of the frame's area on X), else the client area as Qt paints it.
QPixmap Grab(QWidget &Window)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QRect Frame = Window.frameGeometry();
        if (QScreen *Screen = Window.screen())
            return Screen->grabWindow(0, Frame.x(), Frame.y(), Frame.width(), Frame.height());
    }
    return Window.grab();
}

bool Shoot(QWidget &Window, const QString &OutputDir, const char *Name)
{
    Window.show();
    Window.raise();
    Window.activateWindow();
    Settle(400);
    const QString Path = QDir(OutputDir).filePath(QString::fromLatin1(Name) + QStringLiteral(".png"));
    const bool Saved = Grab(Window).save(Path, "PNG");
    Window.hide();
    std::fprintf(Saved ? stdout : stderr, "%s %s\n", Saved ? "wrote" : "could not write", qPrintable(Path));
    return Saved;
}

// A small home directory with a transfer area: the Change Directory dialog
// then lists a path of a few levels and some subdirectories.
bool MakeTree(const QString &Root, QString &TransferDir)
{
    TransferDir = Root + QStringLiteral("/home/kermit/transfers");
    const char *Subdirs[] = {"archive", "incoming", "outgoing", "reports 2024", ".partial"};
    bool Made = QDir().mkpath(TransferDir);
    for (const char *Sub : Subdirs)
        Made = Made && QDir().mkpath(TransferDir + QLatin1Char('/') + QLatin1String(Sub));
    return Made;
}

// A pseudo-terminal standing in for a COM port, so that the settings
// dialog has ports to list; closed when the program ends.
void FakePort(const char *Variable)
{
    const int Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::array<char, 64> Name{};
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0 ||
        ::ptsname_r(Master, Name.data(), Name.size()) != 0)
        return;
    ::setenv(Variable, Name.data(), 1);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: nuxkerm-screenshots OUTPUT_DIR\n");
        return 2;
    }
    const QString OutputDir = QString::fromLocal8Bit(argv[1]);
    if (app::EnsureApplication() == nullptr || !QDir().mkpath(OutputDir)) {
        std::fprintf(stderr, "nuxkerm-screenshots: cannot start or write to %s\n", argv[1]);
        return 1;
    }
    QTemporaryDir Scratch(QDir::tempPath() + QStringLiteral("/nuxkerm-screenshots-XXXXXX"));
    QString TransferDir;
    if (!Scratch.isValid() || !MakeTree(Scratch.path(), TransferDir)
        || !files::SetCurrentDirectory(TransferDir.toStdString())) {
        std::fprintf(stderr, "nuxkerm-screenshots: cannot make the directory tree\n");
        return 1;
    }

    bool Ok = true;
    {
        forms::TFileTransfer Transfer;
        auto *Window = new forms::TFileTransferWindow(Transfer);
        Transfer.SetView(std::unique_ptr<forms::TFileTransferView>(Window));
        Transfer.EnableChangeDir(false);
        Transfer.ResetLabels();
        Transfer.KermitFileName(nullptr, "REPORT.TXT");
        Transfer.KermitProgress(nullptr, 48213);
        Ok = Shoot(*Window, OutputDir, "file-transferring") && Ok;

        // Serving: Change Dir enabled, and a path wider than its label.
        Transfer.EnableChangeDir(true);
        Window->PathLabel->SetCaption(TransferDir + QStringLiteral("/incoming/from-the-office/2024"));
        Transfer.KermitFileName(nullptr, "MINUTES-OF-THE-MEETING.DOC");
        Transfer.KermitProgress(nullptr, 1048576);
        Ok = Shoot(*Window, OutputDir, "file-transferring-serving") && Ok;
    }
    {
        forms::TChangeDirDlg ChangeDir;
        Ok = Shoot(ChangeDir, OutputDir, "change-directory") && Ok;
    }
    {
        forms::TOverwriteForm Overwrite;
        Overwrite.SetFileName("README.TXT");
        Overwrite.SetNewName("README.TXT.~1~");
        Ok = Shoot(Overwrite, OutputDir, "file-already-exists") && Ok;
    }
    {
        FakePort("NUXKERM_COM1");
        FakePort("NUXKERM_COM3");
        ::setenv("NUXKERM_COM2", "/nonexistent", 1);
        ::setenv("NUXKERM_COM4", "/nonexistent", 1);
        DCB PortSettings{};
        forms::TSetCommForm Settings(nullptr, PortSettings, [] {});
        DCB Shown{};
        Shown.Id = 2; // COM3
        Shown.BaudRate = 38400;
        Shown.ByteSize = 8;
        Settings.FComm->SetDCB(Shown);
        Ok = Shoot(Settings, OutputDir, "communication-settings") && Ok;
        Settings.FComm->Close();
    }
    files::SetCurrentDirectory(QDir::tempPath().toStdString()); // out of the tree before it goes
    return Ok ? 0 : 1;
}
