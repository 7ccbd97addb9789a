#pragma once
// Text from files and clients made safe to put in a message for the user.

#include <cstddef>
#include <string>
#include <string_view>

namespace pt::text {

/// The text as a message shows it: control characters (bytes below 0x20, DEL, U+0080 to U+009F) and bytes that are
/// not UTF-8 written as escapes ("\x1B", "\u0085"), and text beyond maxChars characters cut off and marked with
/// "…". Never longer than maxChars characters plus the escapes' own length and the mark.
std::string forMessage(std::string_view text, std::size_t maxChars = std::string_view::npos);

} // namespace pt::text
