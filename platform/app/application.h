// The application object and what the dialogs need of it: the host's
// QApplication or one of our own, the owner window applied to a dialog, the
// message box and the screen cursor. Qt Widgets; what needs Qt Core alone is
// in app_object.h.
#pragma once

#include <string>

#include "app/app_object.h"

class QApplication;
class QWidget;

namespace nuxkerm::app {

// The host's QApplication when it has one; otherwise one made on first use,
// on the offscreen platform when there is no display. Null only when the host
// runs a plain QCoreApplication: no widget can exist there and no second
// application object can be made, so callers report that and show nothing.
QApplication *EnsureApplication();

// Makes TopLevel a transient child of OwnerWindow() (nothing when it is 0).
void ApplyOwner(QWidget *TopLevel);

// Buttons and answers of the message box.
inline constexpr unsigned MB_OK = 0x0000;
inline constexpr unsigned MB_OKCANCEL = 0x0001;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
// A modal message box owned by the owner window. Without a display it writes
// "Caption: Text" to standard error and answers IDOK.
int MessageBox(const std::string &Text, const std::string &Caption, unsigned Flags);

// The screen cursor.
inline constexpr int crDefault = 0;
inline constexpr int crHourGlass = -11;
void SetScreenCursor(int Cursor);
int ScreenCursor();

// From now on, errors caught at event boundaries are shown in a message box
// when there is a display (standard error otherwise).
void InstallDialogErrorReporter();

} // namespace nuxkerm::app
