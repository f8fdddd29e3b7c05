// The application object as Qt Core sees it: which kind a run needs, the
// plain one of a run without a display, and what every run asks of it
// (is there a display, is the object ours). Nothing here loads Qt Gui or
// Widgets; the QApplication of a run with a screen is made in application.h.
#pragma once

class QCoreApplication;

namespace nuxkerm::app {

// The platforms Qt is to try for a QApplication of ours, as its -platform
// argument, or null when the user chose one (QT_QPA_PLATFORM). Without a
// display named (DISPLAY, WAYLAND_DISPLAY) it is "offscreen" alone.
const char *ChoosePlatform();

// True when an application object of ours would have no display to show
// dialogs on: the offscreen or minimal platform, chosen by the user or for
// want of a display. Such a run needs no QApplication.
bool WouldBeHeadless();

// The application object, made now as a plain QCoreApplication when there
// is none. Ours lives until the process ends.
QCoreApplication *EnsureCoreApplication();

// Records App, made here or by the dialogs, as ours.
void TakeAsOurs(QCoreApplication *App);

// True when dialogs can be seen and answered: a QGuiApplication on a
// platform other than offscreen and minimal.
bool HasDisplay();

// True when the application object is one this library made, not the host's.
bool IsOurApplication();

// True when the application object is a QApplication (widgets can live in it).
bool IsWidgetApplication();

// Qt's own diagnostics (a missing XDG_RUNTIME_DIR, font and platform notes)
// speak to a developer, not to the user of a transfer, and would break into
// the transfer's lines on standard error: they are dropped unless
// NUXKERM_DEBUG is set. Only an application object made here gets this; a
// host with its own keeps its own handling.
void QuietQtMessages();

} // namespace nuxkerm::app
