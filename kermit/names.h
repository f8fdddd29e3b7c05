// The names under which received files are stored. A name from the peer is
// never trusted: it is brought down to a plain name in the current directory
// before anything is created under it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nuxkerm {

// The longest name the engine uses: the library's strings hold 255
// characters, and Linux takes 255 bytes (NAME_MAX) for one name.
inline constexpr std::size_t kMaxNameLen = 255;

// What stands for a received name that names no file of its own (empty, "."
// or "..", or a bare directory like "dir/").
inline constexpr std::string_view kNoName = "NONAME";

// Name cut to at most Max bytes, never inside a UTF-8 sequence (bytes that
// are not UTF-8 are cut at Max).
std::string CutName(std::string_view Name, std::size_t Max = kMaxNameLen);

// The name a file that the peer names Name is stored under: its file-name
// part (directories and drives of any system dropped), each control
// character (C0, DEL, C1) and each byte that is no UTF-8 replaced by '_', cut to kMaxNameLen, and kNoName when nothing usable is
// left. Never holds '/', NUL, or names "." or "..".
std::string SafeReceivedName(std::string_view Name);

// Name + ".~N~" for the smallest N >= 1 for which nothing of that name
// exists yet (a dangling symbolic link counts as taken). Name is shortened
// first so that the result stays within kMaxNameLen. Used wherever a
// received file must not overwrite the one already there. Empty when
// NAME.~1~ to NAME.~1000~ are all taken.
std::string FreeAlternativeName(const std::string &Name);

// A name that would make a hidden file (a leading '.') with that dot made
// a '_'; any other name as it is.
std::string StoredVisible(const std::string &Name);

// The name the user typed in the File Already Exists question, as it is
// used: the local user's own choice, so a directory in it is taken as typed.
// Cut at a NUL and to kMaxNameLen; an empty answer stores the file under
// FreeAlternativeName(Original) rather than fail (empty when none is free).
std::string TypedSaveAsName(std::string_view Typed, const std::string &Original);

} // namespace nuxkerm

namespace nuxkerm {

// The name a peer sends in the protocol's common form (letters all capital,
// none small, as C-Kermit and G-Kermit send names by default) in lower case,
// as Kermit receivers on Linux store it; any other name as it comes. A name
// with bytes beyond ASCII is never common form, and is left alone.
std::string StoredCase(std::string_view Name);

} // namespace nuxkerm
