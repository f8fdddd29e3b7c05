#include "forms/form_frame.h"

namespace nuxkerm::forms {

Qt::WindowFlags FrameFlags(TBorderStyle Style)
{
    // CustomizeWindowHint turns the window manager's default buttons off, so
    // that only the hints named here are shown.
    const Qt::WindowFlags Base = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    switch (Style) {
    case TBorderStyle::SizeableWithSystemMenu: return Base | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    case TBorderStyle::DialogNoSystemMenu:
    case TBorderStyle::SizeableNoSystemMenu: break;
    }
    return Base;
}

bool IsSizeable(TBorderStyle Style) { return Style != TBorderStyle::DialogNoSystemMenu; }

bool IsClosableFromFrame(TBorderStyle Style) { return Style == TBorderStyle::SizeableWithSystemMenu; }

} // namespace nuxkerm::forms
