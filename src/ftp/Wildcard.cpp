#include "ftp/Wildcard.h"

namespace pt::ftp {

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern.size() > kMaxWildcardPattern) {
        return false;
    }
    std::size_t p = 0;
    std::size_t n = 0;
    // Where the latest "*" stands and the name position it was last tried at: a mismatch after it lets that
    // star take one more byte, and never any earlier star (the latest one can take whatever they could).
    std::size_t star = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace pt::ftp
