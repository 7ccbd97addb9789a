/*
 * Parses decimal and INI-style integer text into signed 32-bit values and writes integers as
 * decimal text. tryParseInt32 is the strict core: parseInt32 raises an Error on what it rejects,
 * and parseFieldInteger trims the text and falls back to 0. parseIniInteger has its own looser
 * reader with hexadecimal and a caller's default.
 */
#include "common/IntText.h"

#include "common/Error.h"
#include "common/Text.h"

#include <charconv>
#include <limits>

namespace pt {

std::optional<std::int32_t> tryParseInt32(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // 64 bits let the magnitude reach 2147483648, the size of INT32_MIN, before the sign is
    // applied; stopping just past that keeps long digit strings from overflowing.
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // Example: "-2147483648" passes, while "2147483648" fails here because it stays positive and
    // exceeds the maximum.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t parseInt32(std::string_view text) {
    if (auto v = tryParseInt32(text))
        return *v;
    throw Error(formatMessage("'%s' is not a valid integer value", text));
}

std::int32_t parseIniInteger(std::string_view text, std::int32_t defaultValue) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size())
        return defaultValue;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return defaultValue;
        value = value * base + d;
        // Values past 32 bits give the default, so "$100000000" is refused while "$FFFFFFFF" is
        // kept; trailing spaces, as in "12 ", also give the default.
        if (value > 0xFFFFFFFFull)
            return defaultValue;
    }
    if (base == 10) {
        std::int64_t signedValue = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
        if (signedValue < std::numeric_limits<std::int32_t>::min() ||
            signedValue > std::numeric_limits<std::int32_t>::max())
            return defaultValue;
        return static_cast<std::int32_t>(signedValue);
    }
    // Hexadecimal takes the whole 32 bits, so "$FFFFFFFF" is -1.
    auto bits = static_cast<std::uint32_t>(value);
    auto result = static_cast<std::int32_t>(bits);
    // A minus sign negates modulo 2^32: "-$1" gives -1 and "-$FFFFFFFF" gives 1.
    return negative ? static_cast<std::int32_t>(0u - bits) : result;
}

// Spaces around the number are no part of it, as the number field's own spin buttons read it.
std::int32_t parseFieldInteger(std::string_view text) {
    return tryParseInt32(text::trim(text)).value_or(0);
}

std::string intToText(std::int64_t value) {
    return std::to_string(value);
}

} // namespace pt
