#include "app/app_object.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <cstdlib>
#include <string>
#include <string_view>

#include "app/standard_error.h"

namespace nuxkerm::app {

namespace {

std::string_view Variable(const char *Name)
{
    const char *Text = std::getenv(Name);
    return std::string_view(Text != nullptr ? Text : "");
}

QPointer<QCoreApplication> &Ours()
{
    static QPointer<QCoreApplication> App;
    return App;
}

} // namespace

// A headless machine (a server, a CI box, an ssh session with a stale
// DISPLAY) must still run transfers, but Qt aborts the process when its
// platform cannot start. Unless the user chose a platform, the ones Qt would
// take are tried in its order (Wayland first only in a Wayland session) and
// the offscreen platform last; with no display named at all, offscreen alone.
// The choice goes to Qt as its -platform argument: the environment, which
// the host's threads may read at any time, is left as it is.
const char *ChoosePlatform()
{
    if (!Variable("QT_QPA_PLATFORM").empty())
        return nullptr;
    if (!Variable("DISPLAY").empty() || !Variable("WAYLAND_DISPLAY").empty())
        return Variable("XDG_SESSION_TYPE") == "wayland" ? "wayland;xcb;offscreen" : "xcb;wayland;offscreen";
    return "offscreen";
}

// The user's choice counts by its first platform, the one Qt tries first
// (a platform's options follow a ':').
bool WouldBeHeadless()
{
    std::string_view Chosen = ChoosePlatform() != nullptr ? ChoosePlatform() : Variable("QT_QPA_PLATFORM");
    Chosen = Chosen.substr(0, Chosen.find_first_of(";:"));
    return Chosen == "offscreen" || Chosen == "minimal";
}

QCoreApplication *EnsureCoreApplication()
{
    if (QCoreApplication *Existing = QCoreApplication::instance())
        return Existing;
    QuietQtMessages();
    // Qt keeps references to argc and argv for the application's lifetime.
    static char Name[] = "nuxkerm";
    static char *Argv[] = {Name, nullptr};
    static int Argc = 1;
    // Ours lives until the process ends: destroying it at unload, while the
    // host may still hold Qt objects, is not safe.
    TakeAsOurs(new QCoreApplication(Argc, Argv));
    return QCoreApplication::instance();
}

void TakeAsOurs(QCoreApplication *App) { Ours() = App; }

// Read through the QGuiApplication's property, so that asking loads
// nothing of Qt Gui.
bool HasDisplay()
{
    const QCoreApplication *App = QCoreApplication::instance();
    if (App == nullptr || !App->inherits("QGuiApplication"))
        return false;
    const QString Platform = App->property("platformName").toString();
    return !Platform.isEmpty() && Platform != QLatin1String("offscreen") && Platform != QLatin1String("minimal");
}

bool IsOurApplication() { return !Ours().isNull() && QCoreApplication::instance() == Ours(); }

bool IsWidgetApplication()
{
    const QCoreApplication *App = QCoreApplication::instance();
    return App != nullptr && App->inherits("QApplication");
}

void QuietQtMessages()
{
    const std::string_view Debug = Variable("NUXKERM_DEBUG");
    if (!Debug.empty())
        return;
    qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext &, const QString &Message) {
        if (Type == QtFatalMsg)
            ErrorLine("nuxkerm: " + Message.toLocal8Bit().toStdString());
    });
}

} // namespace nuxkerm::app
