#pragma once
// Integers as the system keeps them: decimal text of signed 32-bit numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pt {

/// Strict decimal: an optional sign and digits, within the signed 32-bit range; nothing else.
std::optional<std::int32_t> tryParseInt32(std::string_view text);

/// As tryParseInt32; otherwise raises "'%s' is not a valid integer value" with the text.
std::int32_t parseInt32(std::string_view text);

/// The INI reading of an integer: leading spaces, a sign, "0x" or "$" for hexadecimal; any other text gives
/// the default.
std::int32_t parseIniInteger(std::string_view text, std::int32_t defaultValue);

/// A number typed into a number field: a whole number (spaces around it allowed), or 0 for anything else.
std::int32_t parseFieldInteger(std::string_view text);

/// Decimal text, with a minus sign when negative.
std::string intToText(std::int64_t value);

} // namespace pt
