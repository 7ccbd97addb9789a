/*
 * Rewrites text for messages one character at a time. Printable, well-formed UTF-8 is copied,
 * while control characters, C1 controls and invalid bytes become hex escapes. Each invalid byte
 * counts as one character, and counting stops at maxChars.
 */
#include "common/MessageText.h"

#include <cstdio>

namespace pt::text {
namespace {

// The length of the UTF-8 sequence at the start of s, or 0 when it is not a well-formed one.
std::size_t sequenceLength(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned int codePoint;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // A lead byte whose sequence runs past the end is invalid.
    if (s.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool outside = codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF);
    return overlong || outside ? 0 : length;
}

std::string escape(const char* format, unsigned int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

std::string forMessage(std::string_view text, std::size_t maxChars) {
    std::string out;
    std::size_t chars = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        // The check comes before each character, so text of exactly maxChars characters gets no
        // mark, and with the default npos no text is cut.
        if (chars == maxChars) {
            out += "…";
            break;
        }
        const std::string_view rest = text.substr(at);
        const auto lead = static_cast<unsigned char>(rest[0]);
        const std::size_t length = sequenceLength(rest);
        if (length == 0)
            out += escape("\\x%02X", lead);
        else if (lead < 0x20 || lead == 0x7F)
            out += escape("\\x%02X", lead);
        else if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(rest[1]) < 0xA0)
            out += escape("\\u%04X", 0x80u + (static_cast<unsigned char>(rest[1]) & 0x3Fu)); // U+0080 to U+009F
        else
            out.append(rest.substr(0, length));
        at += length == 0 ? 1 : length;
        ++chars;
    }
    return out;
}

} // namespace pt::text
