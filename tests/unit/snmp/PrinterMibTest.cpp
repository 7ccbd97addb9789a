// The Printer MIB in our words: supply levels with their special values, the toner shown, the printer's state.

#include "snmp/PrinterMib.h"

#include <gtest/gtest.h>

using namespace pt::snmp;

namespace {

TEST(PrinterMibTest, SupplyLevels) {
    const struct {
        std::int64_t max, level;
        const char* text;
    } cases[] = {
        {100, 8, "8 %"},         {6000, 300, "5 %"},      {12000, 6000, "50 %"},
        {3, 2, "67 %"},          {100, 0, "0 %"},         {100, 130, "100 %"}, // an agent that overfills is capped
        {100, -3, "есть"},       {-2, -3, "есть"},                             // some remaining, whatever the capacity
        {100, -1, "нет данных"}, {100, -2, "нет данных"}, {-2, 40, "нет данных"}, // no capacity to divide by
        {0, 40, "нет данных"},   {-1, 40, "нет данных"},  {100, -7, "нет данных"},
    };
    for (const auto& c : cases) {
        const Supply s{"Чёрный", 21, c.max, c.level};
        EXPECT_EQ(supplyLevelText(s), c.text) << c.max << " " << c.level;
        EXPECT_EQ(supplyPercent(s).has_value(), std::string(c.text).find('%') != std::string::npos);
    }
    EXPECT_EQ(suppliesText({{"Cyan", 21, 100, 80}, {"Drum", 9, -2, -2}, {"Waste", 4, -2, -3}}),
              "Cyan 80 %; Drum нет данных; Waste есть");
    EXPECT_EQ(suppliesText({}), "");
}

TEST(PrinterMibTest, LowestTonerIsTheLowestColourAndIgnoresOtherSupplies) {
    // Drums and waste boxes are no toner, however low.
    EXPECT_EQ(lowestToner({{"Drum", 9, 100, 1},
                           {"Cyan", 21, 100, 40},
                           {"Magenta", 3, 100, 12},
                           {"Waste", 4, 100, 0},
                           {"Ink", 5, 100, 30}})
                  ->description,
              "Magenta");
    // A toner with a percentage counts before one without; without any, the first toner stands.
    EXPECT_EQ(lowestToner({{"A", 21, -2, -3}, {"B", 21, 100, 90}})->description, "B");
    EXPECT_EQ(lowestToner({{"A", 21, -2, -3}, {"B", 6, -2, -2}})->description, "A");
    EXPECT_FALSE(lowestToner({{"Drum", 9, 100, 5}}).has_value());
}

TEST(PrinterMibTest, StateFromStatusAndErrorBits) {
    const struct {
        int status;
        std::string bits;
        const char* state;
        const char* errors;
    } cases[] = {
        {3, "", "готов", ""},
        {3, std::string("\0\0", 2), "готов", ""},
        {4, "", "печатает", ""},
        {5, "", "прогрев", ""},
        {1, "", "ошибка", ""},
        {2, "", "неизвестно", ""},
        {0, "", "", ""},
        {1, "\x04", "замятие", "замятие"},                                             // bit 5
        {3, "\x80", "готов, мало бумаги", ""},                                         // bit 0: a notice
        {3, "\x20", "готов, мало тонера", ""},                                         // bit 2
        {1, "\x40", "нет бумаги", "нет бумаги"},                                       // bit 1
        {1, "\x14", "нет тонера, замятие", "нет тонера, замятие"},                     // bits 3 and 5
        {1, "\x08", "открыта крышка", "открыта крышка"},                               // bit 4
        {1, "\x02", "не в сети", "не в сети"},                                         // bit 6
        {1, std::string("\x00\x40", 2), "нет выходного лотка", "нет выходного лотка"}, // bit 9
        {1, std::string("\x00\x04", 2), "лоток подачи пуст", "лоток подачи пуст"},     // bit 13
        {4, std::string("\x00\x10", 2), "печатает, выходной лоток почти полон", ""},   // bit 11
        {1, std::string("\x00\x01", 2), "ошибка", ""},                                 // bit 15: reserved
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stateText(c.status, c.bits), c.state) << c.status;
        EXPECT_EQ(errorText(c.status, c.bits), c.errors) << c.status;
    }
}

} // namespace
