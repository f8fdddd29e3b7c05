// The keyboard of the terminal a transfer was started from: single keys
// without Enter or echo while a transfer export runs, the terminal's own
// settings given back on every way out (the export's end, exit, a second
// stop signal).
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace nuxkerm::library {

class TTerminalKeys {
public:
    // Takes standard input over when it is a terminal, not the line of an
    // open port, and this process is in its foreground (a background job
    // must not read it); OnKey gets
    // each key. Esc arrives as 27; an escape sequence (an arrow key) is
    // dropped whole.
    explicit TTerminalKeys(std::function<void(char Key)> OnKey);
    ~TTerminalKeys();
    TTerminalKeys(const TTerminalKeys &) = delete;
    TTerminalKeys &operator=(const TTerminalKeys &) = delete;

    bool Active() const { return Notifier_ != nullptr; }

    // Reads one line with the terminal's own editing and echo, pumping
    // events meanwhile; false when Stop became true first.
    bool ReadLine(std::string &Line, const bool &Stop);

private:
    void Read();

    std::function<void(char)> OnKey_;
    std::unique_ptr<QSocketNotifier> Notifier_;
    bool LineMode_ = false;
    std::string Line_;
    bool LineDone_ = false;
};

// Gives standard input back its settings if a TTerminalKeys changed them.
// Safe in a signal handler.
void RestoreKeyboardNow() noexcept;

} // namespace nuxkerm::library
