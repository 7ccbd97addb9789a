#pragma once
// "*" and "?" patterns over names, in time linear in pattern × name.

#include <cstddef>
#include <string_view>

namespace pt::ftp {

/// The longest pattern a command may give; a longer one matches nothing (names are at most 255 bytes).
inline constexpr std::size_t kMaxWildcardPattern = 512;

/// True when the pattern matches the whole name: "*" any run of bytes (none too), "?" any one byte, every other
/// byte itself. No recursion: one pass that backs up only to the latest "*", so a pattern of many stars costs at
/// most pattern length × name length steps. A pattern longer than kMaxWildcardPattern matches nothing.
bool wildcardMatch(std::string_view pattern, std::string_view name);

} // namespace pt::ftp
