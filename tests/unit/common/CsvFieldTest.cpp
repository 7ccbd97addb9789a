// One CSV field as every CSV file of the program writes it.

#include "common/CsvField.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CsvFieldTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
    struct Case {
        std::string text, field;
    };
    const Case cases[] = {
        {"HP LaserJet", "HP LaserJet"},
        {"1500", "1500"},
        {"-5", "-5"},
        {"", ""},
        {"Бухгалтерия", "Бухгалтерия"},
        {"a;b", "\"a;b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {" padded ", "\" padded \""},
        {"a,b", "a,b"},
        // A spreadsheet would run these as formulas.
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1-2", "'+1-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"-", "'-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pt::csvField(c.text), c.field);
    }
}

} // namespace
