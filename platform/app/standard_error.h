// Standard error's one writer. Every line the library writes there (the
// transfer's face, the dialog's notices, error reports, settings warnings,
// Qt's fatal messages) goes through here, so that lines never break into
// one another: a message first clears the status line the face keeps in
// place, goes out whole, and the status line is drawn again after it.
// Where standard error is no terminal there is no status line, only plain
// lines. It always writes to descriptor 2 as it is at the moment, so that a
// standard error pointed elsewhere for a while (at /dev/null, while it is
// the line itself) is honoured. Safe from any thread; not from a signal
// handler.
#pragma once

#include <cstddef>
#include <string_view>

namespace nuxkerm::app {

// Text as a line of its own, escaped for the terminal here (a message may
// name files whose bytes a terminal would obey).
void ErrorLine(std::string_view Text);
// The same for Text made safe to print by its maker already (the face,
// which escapes the names it cuts to the terminal's width).
void ShownLine(std::string_view Text);
// Safe Text where the cursor is (a question, the answer to it); a line
// that another writes meanwhile starts on a line of its own.
void ShownText(std::string_view Text);

// The status line, safe already: drawn in place of the one before on a
// terminal, and again after each line another writes; nothing where
// standard error is no terminal, nor while a question waits on its line.
void ShowStatus(std::string_view Text);
// The status line goes from the terminal and is not drawn again until the
// next ShowStatus.
void DropStatus();

// The terminal's width in columns; 80 when standard error is none.
std::size_t ErrorColumns();

} // namespace nuxkerm::app
