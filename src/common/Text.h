#pragma once
// Text helpers: UTF-8 and Windows-1251, case folding for Latin and Cyrillic, trimming.

#include <string>
#include <string_view>

namespace pt::text {

/// True when the bytes are well-formed UTF-8 (ASCII included).
bool isValidUtf8(std::string_view bytes);

/// Windows-1251 bytes to UTF-8.
std::string cp1251ToUtf8(std::string_view bytes);

/// UTF-8 to Windows-1251. Returns false (and leaves out nothing) when some character has no Windows-1251 form.
bool utf8ToCp1251(std::string_view utf8, std::string& out);
/// The same conversion in the text's own bytes (Windows-1251 is never longer), for large texts; false, and the
/// text unchanged, when a character does not fit.
bool utf8ToCp1251InPlace(std::string& text);

/// Bytes from a file or a client: taken as UTF-8 when they are valid UTF-8, else as Windows-1251.
std::string decodeLocal(std::string_view bytes);

/// Lower-case fold of UTF-8 text for comparisons: ASCII, Latin-1 letters and Cyrillic ("Принтер" = "ПРИНТЕР").
std::string foldCase(std::string_view utf8);

/// Case-insensitive equality by foldCase.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

/// Compares two names as a person reads them: letter case ignored (by foldCase), Latin and Cyrillic letters each
/// in their alphabet's order ("ё" right after "е"), runs of digits as numbers ("pc9" before "pc10"). Negative,
/// zero or positive; names that differ only in letter case compare equal.
int compareNames(std::string_view a, std::string_view b);

/// Upper-case of ASCII letters only.
std::string toUpperAscii(std::string_view s);

/// Number of characters (code points) in UTF-8 text.
std::size_t charCount(std::string_view utf8);

/// The first n characters (code points) of UTF-8 text.
std::string leftChars(std::string_view utf8, std::size_t n);

/// Removes leading and trailing spaces and control characters (at or below ' ').
std::string_view trim(std::string_view s);

} // namespace pt::text
