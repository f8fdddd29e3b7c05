// Names as text: which of their bytes are characters a terminal shows as
// they are, and names escaped for printing. A name on Linux is any bytes
// but '/' and NUL; one that came from a peer, or lies in a shared folder,
// may hold bytes that a terminal takes as commands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nuxkerm::files {

// One character of a name: Length bytes from where it starts; Shown false
// for a control character (C0, DEL, or C1 U+0080..U+009F) and for a byte
// that starts no valid UTF-8 sequence (then Length is 1).
struct NameChar {
    std::size_t Length = 1;
    bool Shown = true;
};
NameChar NextNameChar(std::string_view Text, std::size_t Pos);

// Text with every byte of a character that is not Shown written as \xNN and
// a backslash as "\\": safe to print to a terminal, and still telling which
// bytes the name holds.
std::string EscapeForTerminal(std::string_view Text);

} // namespace nuxkerm::files
