/*
 * Converts between UTF-8 and Windows-1251, folds the case of Latin, Latin-1 and Cyrillic letters,
 * counts and cuts text by code points, and orders names with numbers compared by value. Where text
 * must be decoded (decodeLocal, foldCase), text that is not valid UTF-8 is read as Windows-1251.
 * nextCodePoint is the shared decoder, and it passes a bad byte through as itself so that every
 * loop advances. asciiRunEnd lets the loops copy ASCII runs in bulk.
 */
#include "common/Text.h"

#include <cstring>

#include <array>
#include <cstdint>
#include <unordered_map>

namespace pt::text {
namespace {

// Windows-1251 code points for the bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char32_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

char32_t cp1251ToCodePoint(unsigned char b) {
    if (b < 0x80)
        return b;
    if (b >= 0xC0)
        return 0x0410 + (b - 0xC0);
    return kCp1251High[b - 0x80];
}

const std::unordered_map<char32_t, unsigned char>& reverseCp1251() {
    // Built once on first use, under the language's thread-safe static initialisation, by
    // inverting the byte-to-code-point mapping of the 128 high bytes; emplace keeps the first byte
    // if two map to one code point.
    static const auto table = [] {
        std::unordered_map<char32_t, unsigned char> m;
        for (int b = 0x80; b <= 0xFF; ++b)
            m.emplace(cp1251ToCodePoint(static_cast<unsigned char>(b)), static_cast<unsigned char>(b));
        return m;
    }();
    return table;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one code point of UTF-8 at i and advances i past it. A byte that does not start a well-formed
// sequence (a stray continuation byte, a lead byte without its continuation bytes, an overlong form, a surrogate
// or a value past U+10FFFF) comes back as itself and only that byte is passed.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead's top bits give the length: 110xxxxx two, 1110xxxx three, 11110xxx four; a
    // continuation byte or 0xF8 and above is passed through as one byte.
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (len == 1 || i + len > s.size()) {
        ++i;
        return b;
    }
    char32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 0x2) {
            ++i;
            return b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return b;
    }
    i += len;
    return cp;
}

// Lowers A-Z, U+00C0..U+00DE except U+00D7, U+0410..U+042F (+0x20), U+0400..U+040F (+0x50), and
// the even code points of the paired extended Cyrillic ranges (+1); every other code point is
// unchanged.
char32_t foldCodePoint(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 0x20;
    if (c < 0x80)
        return c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    if (c >= 0x0410 && c <= 0x042F)
        return c + 0x20;
    if (c >= 0x0400 && c <= 0x040F)
        return c + 0x50;
    if (((c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF)) && (c % 2 == 0))
        return c + 1;
    return c;
}

// The end of the run of ASCII bytes that starts at i; such runs are copied whole.
std::size_t asciiRunEnd(std::string_view s, std::size_t i) {
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    return i;
}

// A letter's place for name order: code points of the folded text, with "ё" put right after "е" as the Russian
// alphabet has it (its code point stands after "я").
unsigned long weight(char32_t cp) {
    // Doubling every code point leaves the odd slots free, so ё gets 2·е+1, between е and the next
    // letter ж at 2·е+2.
    if (cp == U'ё')
        return static_cast<unsigned long>(U'е') * 2 + 1;
    return static_cast<unsigned long>(cp) * 2;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int len;
        char32_t cp;
        if ((b >> 5) == 0x6) {
            len = 2;
            cp = b & 0x1F;
        } else if ((b >> 4) == 0xE) {
            len = 3;
            cp = b & 0x0F;
        } else if ((b >> 3) == 0x1E) {
            len = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size())
            return false;
        for (int k = 1; k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c >> 6) != 0x2)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string cp1251ToUtf8(std::string_view bytes) {
    std::string out;
    // Each high byte becomes at most three UTF-8 bytes; twice the size is only a first guess, and
    // the string grows past it if needed.
    out.reserve(bytes.size() * 2);
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t end = asciiRunEnd(bytes, i);
        out.append(bytes.data() + i, end - i);
        if (end < bytes.size())
            appendUtf8(out, cp1251ToCodePoint(static_cast<unsigned char>(bytes[end++])));
        i = end;
    }
    return out;
}

bool utf8ToCp1251(std::string_view utf8, std::string& out) {
    out.clear();
    out.reserve(utf8.size());
    const auto& rev = reverseCp1251();
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t end = asciiRunEnd(utf8, i);
        out.append(utf8.data() + i, end - i);
        i = end;
        if (i == utf8.size())
            break;
        char32_t cp = nextCodePoint(utf8, i);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        auto it = rev.find(cp);
        // An invalid byte comes back as its own value and is kept only if Windows-1251 has that
        // code point; any other character fails the conversion, leaving the part converted so far
        // in out.
        if (it == rev.end())
            return false;
        out += static_cast<char>(it->second);
    }
    return true;
}

bool utf8ToCp1251InPlace(std::string& text) {
    const auto& rev = reverseCp1251();
    // A first pass checks every character before any byte moves, so on failure the text is left
    // unchanged.
    for (std::size_t i = asciiRunEnd(text, 0); i < text.size(); i = asciiRunEnd(text, i)) {
        const char32_t cp = nextCodePoint(text, i);
        if (cp >= 0x80 && rev.find(cp) == rev.end())
            return false;
    }
    std::size_t to = 0;
    // The second pass compacts in place: a character's Windows-1251 byte is never longer than its
    // UTF-8 form, so to never passes i, and memmove copes with overlapping runs.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = asciiRunEnd(text, i);
        if (to != i)
            std::memmove(text.data() + to, text.data() + i, end - i);
        to += end - i;
        i = end;
        if (i == text.size())
            break;
        const char32_t cp = nextCodePoint(text, i);
        // The first pass ensures that this lookup finds the code point.
        text[to++] = cp < 0x80 ? static_cast<char>(cp) : static_cast<char>(rev.find(cp)->second);
    }
    text.resize(to);
    return true;
}

std::string decodeLocal(std::string_view bytes) {
    if (isValidUtf8(bytes))
        return std::string(bytes);
    return cp1251ToUtf8(bytes);
}

std::string foldCase(std::string_view s) {
    // Example: bytes 0xC0 0xE0 are not UTF-8, so they are read as Windows-1251 А and а and both
    // fold to а; the converted text is valid UTF-8, so the recursion goes one level deep.
    if (!isValidUtf8(s))
        return foldCase(cp1251ToUtf8(s)); // bytes that are not UTF-8 are Windows-1251 text
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            std::size_t end = asciiRunEnd(s, i);
            std::size_t at = out.size();
            out.append(s.data() + i, end - i);
            for (std::size_t k = at; k < out.size(); ++k)
                if (out[k] >= 'A' && out[k] <= 'Z')
                    out[k] = static_cast<char>(out[k] + 0x20);
            i = end;
            continue;
        }
        std::size_t start = i;
        char32_t cp = nextCodePoint(s, i);
        if (i - start == 1) {
            out += static_cast<char>(b); // not UTF-8: keep the byte
            continue;
        }
        appendUtf8(out, foldCodePoint(cp));
    }
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    // Both sides are folded in full, so the Windows-1251 and UTF-8 spellings of the same text
    // compare equal.
    return foldCase(a) == foldCase(b);
}

std::string toUpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 0x20);
    return out;
}

// Counts code points; each byte that is not part of well-formed UTF-8 counts as one.
std::size_t charCount(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        nextCodePoint(s, i);
        ++n;
    }
    return n;
}

// Cuts only at code point boundaries, so a multi-byte character is never split; an n beyond the
// length gives the whole text.
std::string leftChars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k)
        nextCodePoint(s, i);
    return std::string(s.substr(0, i));
}

std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    // Any byte up to 0x20 counts as space: tabs, line ends and other control bytes are trimmed,
    // but non-ASCII spaces are kept.
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

int compareNames(std::string_view a, std::string_view b) {
    const std::string fa = text::foldCase(a);
    const std::string fb = text::foldCase(b);
    std::size_t i = 0, j = 0;
    while (i < fa.size() && j < fb.size()) {
        // Digit runs compare by value: leading zeros are dropped, then the longer run is larger
        // and runs of equal length compare digit by digit, so "file9" sorts before "file10"; "007"
        // equals "7", and comparison goes on after them.
        if (isDigit(fa[i]) && isDigit(fb[j])) {
            std::size_t ei = i, ej = j;
            while (ei < fa.size() && isDigit(fa[ei]))
                ++ei;
            while (ej < fb.size() && isDigit(fb[ej]))
                ++ej;
            std::string_view da = std::string_view(fa).substr(i, ei - i);
            std::string_view db = std::string_view(fb).substr(j, ej - j);
            // An all-zero run becomes empty and so equals "0".
            da.remove_prefix(std::min(da.find_first_not_of('0'), da.size()));
            db.remove_prefix(std::min(db.find_first_not_of('0'), db.size()));
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (int c = da.compare(db))
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const unsigned long wa = weight(nextCodePoint(fa, i));
        const unsigned long wb = weight(nextCodePoint(fb, j));
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    // When one name is a prefix of the other, the shorter sorts first.
    if (i < fa.size() || j < fb.size())
        return i < fa.size() ? 1 : -1;
    return 0;
}

} // namespace pt::text
