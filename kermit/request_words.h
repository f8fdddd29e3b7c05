// The names one request carries. C-Kermit's MGET sends all its names in one
// GET, separated by spaces, a name with a space in it between braces:
// "a.txt *.bin {my notes.txt}".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nuxkerm {

// The words of Field: runs of characters between spaces, and the text
// between a '{' that starts a word and the next '}' (a brace that is never
// closed is taken as it stands). Empty words are dropped.
std::vector<std::string> RequestWords(std::string_view Field);

} // namespace nuxkerm
