// The patterns of a GET and a REMOTE DIRECTORY.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kermit/request_words.h"
#include "kermit/wildcard.h"

namespace nuxkerm {
namespace {

TEST(Wildcard, MatchesTheWholeName)
{
    struct Row {
        const char *Pattern;
        const char *Name;
        bool Match;
    };
    const Row Rows[] = {
        {"*.txt", "a.txt", true},        {"*.txt", "a.txt.bak", false}, {"*.txt", ".txt", false},
        {".*", ".profile", true},        {"*", ".hidden", false},       {"?.bin", "c.bin", true},
        {"?.bin", "cc.bin", false},      {"a*b*c", "aXbYc", true},      {"a*b*c", "aXbYcZ", false},
        {"*a*", "banana", true},         {"**", "x", true},             {"exact", "exact", true},
        {"exact", "Exact", false},       {"*.TXT", "a.txt", false},     {"", "", true},
        {"?", "", false},                {"*x", "xxxxxxxxxy", false},   {"*x*y", "xaxbyy", true},
    };
    for (const Row &R : Rows)
        EXPECT_EQ(WildcardMatch(R.Pattern, R.Name), R.Match) << R.Pattern << " against " << R.Name;
    EXPECT_TRUE(HasWildcard("a?c"));
    EXPECT_FALSE(HasWildcard("plain.txt"));
}

// The names of one request, as C-Kermit's MGET puts them in its GET.
TEST(RequestWords, SpacesSeparateAndBracesGroup)
{
    using Words = std::vector<std::string>;
    struct Row {
        const char *Field;
        Words Expected;
    };
    const Row Rows[] = {
        {"a.txt", {"a.txt"}},
        {"a.txt b.txt {c d.txt}", {"a.txt", "b.txt", "c d.txt"}},
        {"*.txt b?.bin", {"*.txt", "b?.bin"}},
        {"  a   b ", {"a", "b"}},
        {"{c d.txt}", {"c d.txt"}},
        {"{} a", {"a"}},
        {"a{b c}", {"a{b", "c}"}},
        {"{unclosed x", {"{unclosed", "x"}},
        {"", {}},
    };
    for (const Row &R : Rows)
        EXPECT_EQ(RequestWords(R.Field), R.Expected) << R.Field;
}

// A hostile pattern of many stars against a long name that just fails to
// match stays cheap: no recursion, no blow-up.
TEST(Wildcard, ManyStarsStayCheap)
{
    const std::string Pattern = std::string(200, '*') + "y";
    const std::string Name(255, 'x');
    EXPECT_FALSE(WildcardMatch(Pattern, Name));
}

} // namespace
} // namespace nuxkerm
