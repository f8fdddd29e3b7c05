#include "kermit/wildcard.h"

namespace nuxkerm {

bool HasWildcard(std::string_view Pattern) { return Pattern.find_first_of("*?") != std::string_view::npos; }

// Greedy with one point to go back to, the last '*': no recursion, and at
// most the product of the two lengths in steps, however many '*' a hostile
// pattern holds.
bool WildcardMatch(std::string_view Pattern, std::string_view Name)
{
    if (!Name.empty() && Name.front() == '.' && (Pattern.empty() || Pattern.front() != '.'))
        return false;
    std::size_t P = 0, N = 0;
    std::size_t StarP = std::string_view::npos, StarN = 0;
    while (N < Name.size()) {
        if (P < Pattern.size() && (Pattern[P] == '?' || (Pattern[P] != '*' && Pattern[P] == Name[N]))) {
            ++P;
            ++N;
        } else if (P < Pattern.size() && Pattern[P] == '*') {
            StarP = P++;
            StarN = N;
        } else if (StarP != std::string_view::npos) {
            P = StarP + 1;
            N = ++StarN;
        } else {
            return false;
        }
    }
    while (P < Pattern.size() && Pattern[P] == '*')
        ++P;
    return P == Pattern.size();
}

} // namespace nuxkerm
