// The designer's fonts on this system.
#pragma once

#include <QFont>

#include "forms/form_description.h"
#include "forms/form_scale.h"

namespace nuxkerm::forms {

// The nearest sans-serif font to Font: its character height scaled from the
// design resolution becomes the pixel size, bold stays bold, and the face's
// width is narrowed to the Windows face's (see form_font.cpp).
QFont MapFont(const TFontDescription &Font, const TScale &Scale);

} // namespace nuxkerm::forms
