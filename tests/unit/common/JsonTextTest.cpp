#include "common/JsonText.h"

#include <gtest/gtest.h>

#include <string>

namespace pt {
namespace {

TEST(JsonString, EscapesWhatJsonNeedsAndMarkupCharactersAndReplacesBrokenUtf8) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"PC1\\HP", R"("PC1\\HP")"},
        {"quote \" and \\", R"("quote \" and \\")"},
        {"line\nbreak\ttab\r", R"("line\nbreak\ttab\r")"},
        {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
        {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
        {"<script>alert(1)</script>", R"("\u003cscript\u003ealert(1)\u003c/script\u003e")"},
        {"a&b", R"("a\u0026b")"},
        {"Принтер №1", R"("Принтер №1")"},
        {"\xC0\xAF", R"("\ufffd\ufffd")"},                     // an overlong "/"
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},           // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"}, // past U+10FFFF
        {"cut \xD0", R"("cut \ufffd")"},                       // a sequence cut short
        {"\xD0x", R"("\ufffdx")"},                             // a lead byte without its continuation
        {"\x80", R"("\ufffd")"},                               // a lone continuation byte
        {"\xF0\x9F\x96\xA8", "\"\xF0\x9F\x96\xA8\""},          // a four-byte character stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonString(c.in), c.out) << c.in;
}

} // namespace
} // namespace pt
