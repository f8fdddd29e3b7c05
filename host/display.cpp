#include "host/display.h"

#include <cstdlib>

namespace nuxkerm::host {

bool HasDisplay(std::string_view Display, std::string_view WaylandDisplay, std::string_view QpaPlatform)
{
    // Only the first of a list of platforms ("offscreen;xcb") counts: Qt
    // takes it whenever it starts.
    const std::string_view First = QpaPlatform.substr(0, QpaPlatform.find_first_of(";:"));
    if (First == "offscreen" || First == "minimal")
        return false;
    return !Display.empty() || !WaylandDisplay.empty();
}

bool HasDisplay()
{
    const auto Value = [](const char *Name) {
        const char *Text = std::getenv(Name);
        return std::string_view(Text != nullptr ? Text : "");
    };
    return HasDisplay(Value("DISPLAY"), Value("WAYLAND_DISPLAY"), Value("QT_QPA_PLATFORM"));
}

} // namespace nuxkerm::host
