#pragma once
// JSON string literals: the one quoting every JSON text of the program uses (the web view's API, the webhook and
// the Telegram requests of the notifications).

#include <string>
#include <string_view>

namespace pt {

/// A JSON string literal, quotes included. Besides what JSON requires (quote, backslash, control characters),
/// DEL and "<", ">", "&" are written as \u escapes, so the text can stand anywhere in a page ("</script>" never
/// ends a script); bytes that are not UTF-8 become U+FFFD, so the result is always valid JSON.
std::string jsonString(std::string_view text);

} // namespace pt
