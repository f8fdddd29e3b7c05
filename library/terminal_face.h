// The terminal face of a transfer: the status line it keeps in place and
// the lines it says, written through standard error's one writer, which
// clears the status line for every other line and draws it again after.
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
    // A status line still shown goes with the face.
    ~TTerminalFace();
    TTerminalFace(const TTerminalFace &) = delete;
    TTerminalFace &operator=(const TTerminalFace &) = delete;

    // The terminal's width, looked at anew (once a call).
    void MeasureWidth();
    // Whether a status line would be drawn now: on the terminal face
    // only, at most every kStatusEveryMs unless Force.
    bool StatusDue(bool Force) const;
    // The status line for F (its name escaped already), when StatusDue.
    void Status(const TFileFigures &F, bool Force);
    // Milliseconds since the status line was last drawn.
    uint32_t SinceStatus() const;
    // Text (safe to print) as a line of its own, in place of the status
    // line, which comes back with the next Status.
    void Line(const std::string &Text);
    // Text where the cursor is, the status line gone first.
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
