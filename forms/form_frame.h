// Window frames: what a border style means for the window manager.
#pragma once

#include <Qt>

#include "forms/form_description.h"

namespace nuxkerm::forms {

// The window flags for the style. Without a system menu the frame has a
// title and nothing else: no close, minimise or maximise button.
Qt::WindowFlags FrameFlags(TBorderStyle Style);
// Whether the frame lets the user resize the window.
bool IsSizeable(TBorderStyle Style);
// Whether a close request from the frame (its close button, the window
// manager's close command) closes the form. A form without a system menu
// offers no way to be closed from its frame, and refuses one that arrives
// all the same.
bool IsClosableFromFrame(TBorderStyle Style);

} // namespace nuxkerm::forms
