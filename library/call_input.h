// What a person can do while a transfer export runs: a stop signal presses
// Abort, and on the terminal face the keys press the dialog's buttons (a or
// Esc Abort, r Retry) or answer a question asked on the terminal. Standard
// error is kept off the line meanwhile. One lives for each call.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace nuxkerm::library {

class TQuietStderr;
class TStopSignals;
class TTerminalKeys;

class TCallInput {
public:
    // Abort is pressed with what the face says; WithKeys reads the terminal.
    TCallInput(bool WithKeys, std::function<void(const std::string &Why)> Abort, std::function<void()> Retry);
    ~TCallInput();
    TCallInput(const TCallInput &) = delete;
    TCallInput &operator=(const TCallInput &) = delete;

    // The keyboard, or null without the terminal face.
    TTerminalKeys *Keys() const { return Keys_.get(); }
    // From now on the first of Keys pressed is the answer (a and Esc still
    // press Abort when they are not among them); Asked({}) ends the question.
    void Asked(std::string_view Keys);
    char Answer() const { return Answer_; }

private:
    void Key(char Key);

    std::function<void(const std::string &)> Abort_;
    std::function<void()> Retry_;
    std::unique_ptr<TQuietStderr> Quiet_;
    std::unique_ptr<TStopSignals> Signals_;
    std::unique_ptr<TTerminalKeys> Keys_;
    std::string_view AskedKeys_;
    char Answer_ = 0;
};

} // namespace nuxkerm::library
