// Whether the library's dialogs have a screen to appear on.
#pragma once

#include <string_view>

namespace nuxkerm::host {

// A display is named by DISPLAY or WAYLAND_DISPLAY, unless Qt is told to
// draw nowhere (QT_QPA_PLATFORM offscreen or minimal, with or without
// arguments after ':').
bool HasDisplay(std::string_view Display, std::string_view WaylandDisplay, std::string_view QpaPlatform);

// The same, from this process's environment.
bool HasDisplay();

} // namespace nuxkerm::host
