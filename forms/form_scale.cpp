/*
 * Supplies the screen side of the ratio that TScale applies.
 */
#include "forms/form_scale.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace nuxkerm::forms {

int ScreenPixelsPerInch()
{
    const QScreen *Screen = QGuiApplication::primaryScreen();
    if (Screen == nullptr)
        return 96;
    // The floor of 1 keeps the result positive.
    return std::max(1, qRound(Screen->logicalDotsPerInch()));
}

} // namespace nuxkerm::forms
