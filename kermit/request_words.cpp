/*
 * Splits a request field into names in one left-to-right pass.
 */
#include "kermit/request_words.h"

#include <algorithm>

namespace nuxkerm {

std::vector<std::string> RequestWords(std::string_view Field)
{
    std::vector<std::string> Words;
    std::size_t At = 0;
    while (At < Field.size()) {
        if (Field[At] == ' ') {
            ++At;
            continue;
        }
        if (Field[At] == '{') {
            const std::size_t Close = Field.find('}', At + 1);
            // Without a closing brace, control falls through and the brace stays in a word ending
            // at the next space.
            if (Close != std::string_view::npos) {
                if (Close > At + 1)
                    Words.emplace_back(Field.substr(At + 1, Close - At - 1));
                At = Close + 1;
                continue;
            }
        }
        // For the last word find gives npos, which min turns into the field's end.
        const std::size_t End = std::min(Field.find(' ', At), Field.size());
        Words.emplace_back(Field.substr(At, End - At));
        At = End;
    }
    return Words;
}

} // namespace nuxkerm
