/*
 * Converts between byte strings and captions, cutting before the conversion one way and after it
 * the other.
 */
#include "forms/caption_text.h"

#include "kermit/names.h"

namespace nuxkerm::forms {

QString Caption255(std::string_view Text) { return QString::fromStdString(CutName(Text)); }

std::string FromCaption255(const QString &Caption) { return CutName(Caption.toStdString()); }

} // namespace nuxkerm::forms
