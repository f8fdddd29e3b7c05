// Design pixels to screen pixels. A form laid out at one resolution is shown
// at the screen's logical resolution, every coordinate, size and font height
// scaled by the ratio of the two and rounded to the nearest pixel.
#pragma once

namespace nuxkerm::forms {

class TScale {
public:
    constexpr TScale(int ScreenPpi, int DesignPpi) : screen_(ScreenPpi), design_(DesignPpi) {}

    // Value * Screen / Design, rounded half away from zero.
    constexpr int operator()(int Value) const
    {
        if (design_ <= 0 || screen_ == design_)
            return Value;
        const long long Product = static_cast<long long>(Value) * screen_;
        const long long Half = design_ / 2;
        return static_cast<int>(Product >= 0 ? (Product + Half) / design_ : (Product - Half) / design_);
    }
    constexpr int ScreenPpi() const { return screen_; }
    constexpr int DesignPpi() const { return design_; }

private:
    int screen_;
    int design_;
};

// The screen's logical resolution in pixels per inch (96 when there is no
// screen).
int ScreenPixelsPerInch();

} // namespace nuxkerm::forms
