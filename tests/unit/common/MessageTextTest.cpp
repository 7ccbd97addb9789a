// Text from report files and paths as a message shows it.

#include "common/MessageText.h"

#include <gtest/gtest.h>

using pt::text::forMessage;

TEST(MessageText, EscapesControlCharactersAndForeignBytesAndCutsLongText) {
    const struct {
        std::string text;
        std::size_t maxChars;
        std::string shown;
    } cases[] = {
        {"12abc", 40, "12abc"},
        {"", 40, ""},
        {"Принтер №5", 40, "Принтер №5"}, // Cyrillic counts one character per letter
        {"a\tb\x1b[2Jc\x7f", 40, "a\\x09b\\x1B[2Jc\\x7F"},
        {std::string("nul\0end", 7), 40, "nul\\x00end"},
        {"\xC2\x85next", 40, "\\u0085next"},     // a C1 control character
        {"\xC0\xAF\xFF", 40, "\\xC0\\xAF\\xFF"}, // not UTF-8: each byte escaped
        {"\xE2\x82", 40, "\\xE2\\x82"},          // a sequence cut short
        {std::string(41, '7'), 40, std::string(40, '7') + "…"},
        {std::string(40, '7'), 40, std::string(40, '7')},
        {"ЯЯЯЯЯ", 3, "ЯЯЯ…"},
        {"\x01\x02\x03\x04", 2, "\\x01\\x02…"}, // an escape counts as the one character it stands for
        {"/data/pc\n1/HP.txt", std::string::npos, "/data/pc\\x0A1/HP.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(forMessage(c.text, c.maxChars), c.shown) << c.text;
}

TEST(MessageText, AWholeReportLineBecomesAShortQuote) {
    std::string line(64 * 1024, 'x');
    line[5] = '\r';
    const std::string shown = forMessage(line, 40);
    EXPECT_EQ(shown, "xxxxx\\x0D" + std::string(34, 'x') + "…");
}
