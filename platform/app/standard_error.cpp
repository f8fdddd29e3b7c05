#include "app/standard_error.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "files/name_text.h"

namespace nuxkerm::app {

namespace {

// Clears from the cursor to the end of the line.
constexpr std::string_view kClearToEnd = "\033[K";

struct TState {
    std::mutex Lock;
    std::string Status;       // registered by the face; empty: none
    bool StatusDrawn = false; // on the terminal now
    bool AtLineStart = true;  // the last byte written ended a line
};

TState &State()
{
    static TState S;
    return S;
}

void WriteAll(std::string_view Text)
{
    std::size_t Done = 0;
    while (Done < Text.size()) {
        const ssize_t N = ::write(STDERR_FILENO, Text.data() + Done, Text.size() - Done);
        if (N <= 0)
            return; // standard error closed or full: the transfer goes on
        Done += static_cast<std::size_t>(N);
    }
}

bool IsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// What takes the status line off the terminal (or ends a question's line)
// before other text, under the lock.
std::string MakeWay(TState &S)
{
    std::string Out;
    if (S.StatusDrawn)
        Out = "\r" + std::string(kClearToEnd);
    else if (!S.AtLineStart)
        Out = "\n";
    S.StatusDrawn = false;
    S.AtLineStart = true;
    return Out;
}

std::string Drawn(TState &S, bool Terminal)
{
    if (S.Status.empty() || !Terminal)
        return {};
    S.StatusDrawn = true;
    S.AtLineStart = false;
    return "\r" + S.Status + std::string(kClearToEnd);
}

// One write for the whole of it: way made, the line, the status again.
void Line(std::string_view Safe)
{
    TState &S = State();
    const std::lock_guard Held(S.Lock);
    std::string Out = MakeWay(S);
    Out.append(Safe);
    Out += '\n';
    Out += Drawn(S, IsTerminal());
    WriteAll(Out);
}

} // namespace

void ErrorLine(std::string_view Text) { Line(files::EscapeForTerminal(Text)); }

void ShownLine(std::string_view Text) { Line(Text); }

void ShownText(std::string_view Text)
{
    if (Text.empty())
        return;
    TState &S = State();
    const std::lock_guard Held(S.Lock);
    std::string Out;
    if (S.StatusDrawn)
        Out = MakeWay(S);
    Out.append(Text);
    S.AtLineStart = Text.back() == '\n';
    WriteAll(Out);
}

void ShowStatus(std::string_view Text)
{
    TState &S = State();
    const std::lock_guard Held(S.Lock);
    S.Status.assign(Text);
    // A question left open keeps its line: the status line waits for its
    // answer.
    if (!IsTerminal() || (!S.StatusDrawn && !S.AtLineStart))
        return;
    WriteAll(Drawn(S, true));
}

void DropStatus()
{
    TState &S = State();
    const std::lock_guard Held(S.Lock);
    S.Status.clear();
    if (S.StatusDrawn) {
        S.StatusDrawn = false;
        S.AtLineStart = true;
        WriteAll("\r" + std::string(kClearToEnd));
    }
}

std::size_t ErrorColumns()
{
    winsize W{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &W) == 0 && W.ws_col > 10 ? W.ws_col : 80;
}

} // namespace nuxkerm::app
