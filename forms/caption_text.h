// Texts of at most 255 characters, as the forms' captions and names are.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace nuxkerm::forms {

// Text cut to 255 bytes (never inside a UTF-8 sequence) as a caption. Bytes
// that are not UTF-8 show as replacement characters.
QString Caption255(std::string_view Text);

// Caption as UTF-8, cut to 255 bytes the same way.
std::string FromCaption255(const QString &Caption);

} // namespace nuxkerm::forms
