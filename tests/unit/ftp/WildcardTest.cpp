#include "ftp/Wildcard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace pt::ftp {
namespace {

TEST(Wildcard, MatchesWholeNamesByStarsAndQuestionMarks) {
    struct Case {
        std::string pattern, name;
        bool matches;
    };
    const Case cases[] = {
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "report.txt", true},
        {"*.txt", "report.txt", true},
        {"*.txt", "report.txt.bak", false},
        {"r?port.*", "report.txt", true},
        {"r?port.*", "rport.txt", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYYcZ", false},
        {"a*b*c", "acb", false},
        {"**a**", "bab", true},
        {"*a", "aaaa", true},
        {"*ab", "aaaaab", true},
        {"*ab", "aaaaa", false},
        {"?", "", false},
        {"??", "я", true}, // a byte per "?": a Cyrillic letter is two
        {"отчёт*", "отчёт-1.txt", true},
        {"*", std::string(255, 'x'), true},
        {std::string(kMaxWildcardPattern, '*'), "name", true},
        {std::string(kMaxWildcardPattern + 1, '*'), "name", false}, // past the cap nothing matches
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches)
            << "'" << c.pattern.substr(0, 30) << "' '" << c.name << "'";
    }
}

// Patterns that make a matcher that recurses per star backtrack for ever are answered in pattern × name steps.
TEST(Wildcard, HostilePatternsEndAtOnce) {
    std::string alternating;
    for (int i = 0; i < 120; ++i) {
        alternating += "*a";
    }
    const std::string cases[] = {std::string(200, '*') + "b", alternating + "b",
                                 std::string(kMaxWildcardPattern - 1, '*') + "b"};
    const std::string name(255, 'a');
    const auto began = std::chrono::steady_clock::now();
    for (const auto& pattern : cases) {
        for (int i = 0; i < 100; ++i) {
            EXPECT_FALSE(wildcardMatch(pattern, name));
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
}

} // namespace
} // namespace pt::ftp
