/*
 * Tests the text helpers: Windows-1251 to and from UTF-8, choosing between them for local text,
 * case folding, and UTF-8-aware counting and cutting. It also tests strict and INI-style integer
 * parsing and short dates from a locale pattern. Malformed UTF-8 is checked throughout: each
 * helper either rejects it or reads its bytes as Windows-1251, never as the characters they
 * imitate.
 */
#include "common/Text.h"
#include "common/IntText.h"
#include "common/LocaleFormat.h"

#include "common/Error.h"

#include <gtest/gtest.h>

using namespace pt;

TEST(Text, Cp1251RoundTripsEveryByte) {
    // Round-tripping all 256 byte values shows the Windows-1251 mapping gives every byte its own
    // UTF-8 form.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    auto utf8 = text::cp1251ToUtf8(all);
    EXPECT_TRUE(text::isValidUtf8(utf8));
    std::string back;
    ASSERT_TRUE(text::utf8ToCp1251(utf8, back));
    EXPECT_EQ(back, all);
}

TEST(Text, Cp1251KnownLetters) {
    EXPECT_EQ(text::cp1251ToUtf8("\xcf\xf0\xe8\xed\xf2\xe5\xf0"), "Принтер");
    EXPECT_EQ(text::cp1251ToUtf8("\xb9"), "№");
    EXPECT_EQ(text::cp1251ToUtf8("\xa8\xb8"), "Ёё");
    std::string out;
    EXPECT_FALSE(text::utf8ToCp1251("日本", out)) << "characters outside Windows-1251 are reported";
}

// The in-place conversion gives what the copying one gives, and leaves a text it cannot convert as it was.
TEST(Text, Cp1251InPlaceMatchesTheCopy) {
    // The last two texts hold characters outside Windows-1251. A failed in-place conversion must
    // leave the whole text untouched, including the letters before the character it cannot
    // convert.
    for (std::string text : {std::string(""), std::string("all_caunt=12"), std::string("[ПК-1_HP №2]\r\nкартридж=Ёё"),
                             std::string("a日本b"), std::string("Принтер 日")}) {
        SCOPED_TRACE(text);
        std::string copy;
        const bool fits = text::utf8ToCp1251(text, copy);
        const std::string before = text;
        EXPECT_EQ(text::utf8ToCp1251InPlace(text), fits);
        EXPECT_EQ(text, fits ? copy : before);
    }
}

// Valid UTF-8 is returned as it is, and anything else is read as Windows-1251.
TEST(Text, DecodeLocalPicksUtf8OnlyWhenValid) {
    EXPECT_EQ(text::decodeLocal("Принтер"), "Принтер");
    EXPECT_EQ(text::decodeLocal("\xcf\xf0\xe8\xed\xf2\xe5\xf0"), "Принтер");
    EXPECT_FALSE(text::isValidUtf8("\xc0\x80")) << "overlong NUL";
    EXPECT_FALSE(text::isValidUtf8("\xed\xa0\x80")) << "surrogate";
    EXPECT_FALSE(text::isValidUtf8("\xd0")) << "cut sequence";
}

// Folding covers letters beyond ASCII, such as Ё, Ґ and accented Latin, and a string never equals
// a longer one that starts with it.
TEST(Text, CaseFoldingLatinAndCyrillic) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"HP", "hp", true},     {"Принтер", "ПРИНТЕР", true}, {"ЁЛКА", "ёлка", true},         {"Ґанок", "ґАНОК", true},
        {"Café", "CAFÉ", true}, {"HP", "HP1", false},         {"Принтер", "Принтеры", false}, {"№1", "№1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::equalsIgnoreCase(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(Text, CharCountAndLeftCharsAreUtf8Aware) {
    EXPECT_EQ(text::charCount("Имя"), 3u);
    EXPECT_EQ(text::leftChars("Имя компьютера", 3), "Имя");
    EXPECT_EQ(text::leftChars("ab", 5), "ab");
}

// Byte sequences that are not UTF-8 never decode to the characters their bits would spell, and a lead byte
// never takes the byte after it along.
TEST(Text, MalformedUtf8IsNeverReadAsTheCharactersItImitates) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string folded;  // foldCase: Windows-1251 for bytes that are not UTF-8
        std::size_t chars;   // charCount
        std::string leftTwo; // leftChars(bytes, 2)
    };
    // Each byte that is not part of valid UTF-8 counts as one character. leftChars therefore keeps
    // a stray lead byte plus the single ASCII byte after it, rather than swallowing that byte as a
    // continuation. In the folded column such bytes become Windows-1251 letters, while valid
    // Cyrillic is lowered as UTF-8.
    const Case cases[] = {
        {"overlong slash", "..\xc0\xaf", "..аї", 4, ".."},
        {"overlong dot", "\xc0\xae\xc0\xae/", "а®а®/", 5, "\xc0\xae"},
        {"lead byte before ASCII",
         "\xc3"
         "AB",
         "гab", 3,
         "\xc3"
         "A"},
        {"three-byte lead before ASCII",
         "\xe2"
         "ab",
         "вab", 3,
         "\xe2"
         "a"},
        {"stray continuation", "\x80x", "ђx", 2, "\x80x"},
        {"surrogate", "\xed\xa0\x80", "н\xc2\xa0ђ", 3, "\xed\xa0"},
        {"valid Cyrillic", "Принтер", "принтер", 7, "Пр"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::foldCase(c.bytes), c.folded) << c.name;
        EXPECT_EQ(text::charCount(c.bytes), c.chars) << c.name;
        EXPECT_EQ(text::leftChars(c.bytes, 2), c.leftTwo) << c.name;
    }
    // An overlong encoding never matches the ASCII character it imitates, and a stray byte never
    // matches the letter it stands in for.
    EXPECT_FALSE(text::equalsIgnoreCase("..\xc0\xaf", "../"));
    EXPECT_FALSE(text::equalsIgnoreCase("pagetally.in\xc9", "pagetally.ini"));
    std::string out;
    EXPECT_FALSE(text::utf8ToCp1251("..\xc0\xaf", out));
}

// Only an optional sign and decimal digits are accepted, with no spaces, prefixes or trailing
// text. A value past the int32 range gives no value rather than wrapping.
TEST(IntText, StrictDecimal) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"0", 0},
        {"150", 150},
        {"-130", -130},
        {"+7", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1 2", std::nullopt},
        {" 12", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tryParseInt32(c.text), c.value) << "'" << c.text << "'";
}

TEST(IntText, ParseRaisesTheSystemMessage) {
    try {
        parseInt32("12a");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
    }
}

// INI reading is looser: leading spaces, '$' and '0x' hex prefixes, and a sign before '$' are
// accepted. A 32-bit hex value wraps into int32, so $FFFFFFFF gives -1. Anything else, including
// trailing spaces or a decimal past 32 bits, gives the default 7.
TEST(IntText, IniIntegerReading) {
    struct Case {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"21", 21}, {"  21", 21}, {"-5", -5}, {"$1F", 31},       {"0x1f", 31},      {"-$10", -16},  {"abc", 7},
        {"", 7},    {"21 ", 7},   {"0x", 7},  {"$FFFFFFFF", -1}, {"4294967296", 7}, {"2121", 2121},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseIniInteger(c.text, 7), c.expected) << "'" << c.text << "'";
}

TEST(LocaleFormat, ShortDateFollowsThePattern) {
    LocaleFormat ru;
    ru.datePattern = "%d.%m.%Y";
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 2;
    tm.tm_hour = 12;
    // tm_mon counts from zero, so 11 is December. Noon keeps the day at 2 under any zone offset of
    // less than twelve hours.
    auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    EXPECT_EQ(ru.shortDate(when), "02.12.2026");
}
