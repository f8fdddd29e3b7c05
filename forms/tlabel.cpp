/*
 * Sets up a QLabel for plain top-left text without margins, and fits its size to the caption on
 * each change while auto sizing is on.
 */
#include "forms/tlabel.h"

namespace nuxkerm::forms {

TLabel::TLabel(QWidget *Parent) : QLabel(Parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(false);
    setMargin(0);
    setIndent(0);
}

void TLabel::SetCaption(const QString &Caption)
{
    setText(Caption);
    if (autoSize_)
        adjustSize();
}

void TLabel::SetAutoSize(bool AutoSize)
{
    autoSize_ = AutoSize;
    if (autoSize_)
        adjustSize();
}

} // namespace nuxkerm::forms
