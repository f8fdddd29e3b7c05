// The terminal face of a transfer: what it writes on standard error, which
// it alone writes to while a transfer runs (the dialog's notices and the
// library's error reports make way through it). On a terminal the status
// line is redrawn in place and every other line clears it first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "library/face_settings.h"
#include "library/face_text.h"

namespace nuxkerm::library {

class TTerminalFace {
public:
    explicit TTerminalFace(TFaceKind Kind) : Kind_(Kind) {}

    // The terminal's width, looked at anew (once a call).
    void MeasureWidth();
    // The status line for F (its name escaped already), on the terminal
    // face only: at most every kStatusEveryMs unless Force.
    void Status(const TFileFigures &F, bool Force);
    // Milliseconds since the status line was last drawn.
    uint32_t SinceStatus() const;
    // Text as a line of its own.
    void Line(const std::string &Text);
    // Clears the status line for what another writes next.
    void MakeWay();
    // Text where the cursor is, the status line cleared first.
    void Prompt(const std::string &Text);
    // Text as it is.
    void Write(const std::string &Text) const;

private:
    TFaceKind Kind_;
    bool StatusShown_ = false;
    uint32_t LastShownTick_ = 0;
    std::size_t Width_ = 80;
};

} // namespace nuxkerm::library
