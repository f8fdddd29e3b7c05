#include "forms/form_font.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace nuxkerm::forms {

namespace {

// The Windows faces are raster fonts, much narrower than the sans-serif
// faces of Linux: DejaVu Sans, Debian's default, at the same character
// height makes captions clip in the labels sized for them ("Bytes
// Transfered : " in its 109 pixels, "&Directories : " in its 100 at 120
// ppi). The face is therefore narrowed by a horizontal stretch (Qt
// synthesises it when the family has no such width). The percentages are
// the widest that fit every caption of our forms in DejaVu Sans; a narrower
// default font only leaves more room.
struct TFaceWidth {
    std::string_view Face;
    int Stretch; // percent of the normal width
};
constexpr std::array<TFaceWidth, 2> kFaceWidths{{
    {"MS Sans Serif", 87},
    {"System", 82},
}};
constexpr int kOtherFaceStretch = 100;

int StretchOf(std::string_view Face)
{
    for (const TFaceWidth &W : kFaceWidths)
        if (W.Face == Face)
            return W.Stretch;
    return kOtherFaceStretch;
}

} // namespace

// "MS Sans Serif" and "System" exist nowhere here: both become the generic
// "Sans Serif" family with the SansSerif style hint, so that fontconfig picks
// the system's sans-serif face. The character height (the em, without the
// internal leading) is what QFont's pixel size means.
QFont MapFont(const TFontDescription &Font, const TScale &Scale)
{
    QFont Result(QStringLiteral("Sans Serif"));
    Result.setStyleHint(QFont::SansSerif);
    Result.setPixelSize(std::max(1, Scale(Font.Height)));
    Result.setWeight(Font.Bold ? QFont::Bold : QFont::Normal);
    Result.setStretch(StretchOf(Font.Name));
    return Result;
}

} // namespace nuxkerm::forms
