/*
 * Tests sortRows column by column, the mapping between sort-list texts and columns, GridView's
 * sorted snapshot, and LocaleFormat::parseShortDate. The fixture makes a day.month.year pattern
 * current for each test and restores the environment's format afterwards, because the date columns
 * are ordered through the current pattern. The order helper builds rows holding one column's
 * values and returns those values in sorted order. The GridView test drives the view through list
 * choices, title clicks, refreshes and an unreadable table, and checks the row numbers it shows.
 */
#include "records/SortOrder.h"
#include "records/GridView.h"

#include "common/Error.h"
#include "common/LocaleFormat.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace pt {
namespace {

class SortOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        LocaleFormat russian;
        russian.datePattern = "%d.%m.%Y";
        LocaleFormat::setCurrent(russian);
    }
    // Restoring the environment's format keeps the Russian date pattern from leaking into tests
    // that run later in the same process.
    void TearDown() override { LocaleFormat::setCurrent(LocaleFormat::fromEnvironment()); }

    // Rows numbered 1, 2, ... holding the values in one column, sorted; the numbers in their new order.
    static std::vector<std::string> order(PrinterColumn column, const std::vector<std::string>& values,
                                          bool descending = false) {
        std::vector<Row> rows;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Nine empty fields with the row number in field 0, so equal values still carry an
            // order for the sort to keep.
            Row r(9);
            r[0] = std::to_string(i + 1);
            r[static_cast<std::size_t>(column)] = values[i];
            rows.push_back(r);
        }
        std::vector<std::string> out;
        // The result is the sorted column's own values, so each case can list its expected order
        // directly.
        for (const Row& r : sortRows(rows, column, descending))
            out.push_back(r[static_cast<std::size_t>(column)]);
        return out;
    }
};

TEST_F(SortOrderTest, EachFieldOrdersAsAPersonReadsIt) {
    struct Case {
        PrinterColumn column;
        std::vector<std::string> values;
        std::vector<std::string> sorted;
    };
    // Numbers compare by value, so -5 leads and 2147483647 follows 100. Text that is not a number,
    // such as "x", comes after every number, and an empty field is always last.
    const std::vector<Case> cases{
        {PrinterColumn::TotalPages,
         {"9", "", "100", "10", "-5", "0", "2147483647"},
         {"-5", "0", "9", "10", "100", "2147483647", ""}},
        {PrinterColumn::PagesSinceLoad, {"x", "12", "", "-1"}, {"-1", "12", "x", ""}},
        {PrinterColumn::PagesSinceReplacement, {"300000", "40000", "5"}, {"5", "40000", "300000"}},
        {PrinterColumn::CartridgesReplaced, {"10", "2", "1"}, {"1", "2", "10"}},
        // Dates by year, month and day; text that is not a date after them, empty last.
        {PrinterColumn::LoadDate,
         {"02.01.2026", "", "31.12.2025", "15.01.2026", "soon", "01.02.2026"},
         {"31.12.2025", "02.01.2026", "15.01.2026", "01.02.2026", "soon", ""}},
        {PrinterColumn::ReplacementDate, {"10.03.2026", "09.11.2025"}, {"09.11.2025", "10.03.2026"}},
        // Names: case ignored, digits as numbers, Latin before Cyrillic, each alphabet in its order ("ё" after "е").
        {PrinterColumn::ComputerName,
         {"pc10", "Бухгалтерия", "PC9", "", "apple", "ёлка", "Жуков", "Елена", "zeta", "бух2"},
         {"apple", "PC9", "pc10", "zeta", "бух2", "Бухгалтерия", "Елена", "ёлка", "Жуков", ""}},
        {PrinterColumn::PrinterName,
         {"hp LaserJet 1020", "Canon", "HP LaserJet 600"},
         {"Canon", "HP LaserJet 600", "hp LaserJet 1020"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.column));
        EXPECT_EQ(order(c.column, c.values), c.sorted);
    }
}

// "hp", "HP" and "Hp" are equal when case is ignored. Ascending gives Canon (4), then rows 1, 3
// and 5 in number order, then empty (2), which reads "41352". Descending puts the three equal rows
// first, still in number order 1, 3, 5, then Canon, and empty stays last: "13542".
TEST_F(SortOrderTest, EqualValuesKeepRowNumberOrderAndEmptyStaysLastWhenReversed) {
    std::vector<Row> rows;
    const std::vector<std::pair<std::string, std::string>> printers{
        {"1", "hp"}, {"2", ""}, {"3", "HP"}, {"4", "Canon"}, {"5", "Hp"}};
    for (const auto& [n, name] : printers)
        rows.push_back({n, "pc", name, "", "", "", "", "", ""});
    auto numbers = [](const std::vector<Row>& sorted) {
        std::string out;
        for (const Row& r : sorted)
            out += r[0];
        return out;
    };
    EXPECT_EQ(numbers(sortRows(rows, PrinterColumn::PrinterName)), "41352");
    EXPECT_EQ(numbers(sortRows(rows, PrinterColumn::PrinterName, true)), "13542");
}

// Only an exact list text maps to an index: "общий счет." is item 3 and stands for TotalPages. The
// off item gives kSortOffIndex, while the list's title or a cut-off text gives nullopt.
TEST_F(SortOrderTest, SortListItemsAndTheirFields) {
    EXPECT_EQ(sortListIndex("общий счет."), 3);
    EXPECT_EQ(sortColumn(3), PrinterColumn::TotalPages);
    EXPECT_EQ(sortColumn(7), PrinterColumn::ReplacementDate);
    EXPECT_EQ(sortListIndex("Выключить сортировку"), kSortOffIndex);
    EXPECT_EQ(sortListIndex("Сортировка"), std::nullopt);
    EXPECT_EQ(sortListIndex("общий сч"), std::nullopt);
}

// GridView keeps a sorted copy of the rows. With total pages 100, 9 and 10 in rows 1, 2 and 3,
// ascending order reads "231", and the copy changes only on refresh or a new choice.
TEST_F(SortOrderTest, GridViewFollowsTheListAndTitleClicksWithASnapshot) {
    test::TempDir dir;
    Table table(dir.path(), "basa");
    table.create(printerSchema());
    table.open();
    table.append({"1", "pc1", "HP", "", "100", "", "", "", ""});
    table.append({"2", "pc2", "HP", "", "9", "", "", "", ""});
    table.append({"3", "pc3", "HP", "", "10", "", "", "", ""});
    GridView view(table);
    auto numbers = [&view] {
        std::string out;
        for (const Row& r : view.rows())
            out += r[0];
        return out;
    };
    // An unknown list text is refused and leaves the view unsorted.
    EXPECT_FALSE(view.chooseByListText("что-то другое"));
    EXPECT_FALSE(view.sorted());
    EXPECT_TRUE(view.chooseByListText("общий счет."));
    EXPECT_EQ(numbers(), "231");
    EXPECT_EQ(view.listIndex(), 3);

    table.remove("2"); // the snapshot stays until the view is refreshed
    EXPECT_EQ(numbers(), "231");
    view.refresh();
    EXPECT_EQ(numbers(), "31");

    // Clicking the current sort column reverses it, so 10 and 100 become 100 first: "13".
    view.clickTitle(PrinterColumn::TotalPages); // the same title again: reversed
    EXPECT_TRUE(view.descending());
    EXPECT_EQ(numbers(), "13");
    // Another title restarts in ascending order, and the list index follows the column:
    // ComputerName is item 0.
    view.clickTitle(PrinterColumn::ComputerName); // another title: ascending by it
    EXPECT_FALSE(view.descending());
    EXPECT_EQ(view.listIndex(), 0);
    EXPECT_EQ(numbers(), "13");
    view.clickTitle(PrinterColumn::Number); // "№" is the table's own order
    EXPECT_FALSE(view.sorted());
    EXPECT_EQ(view.listIndex(), std::nullopt);

    // A table that cannot be read: its error, and a view without rows until the next choice.
    table.close();
    // A read failure throws and leaves the view with no rows; the refresh after reopening brings
    // back the table order "13".
    EXPECT_THROW(view.chooseByListText("Кол-во картр."), Error);
    EXPECT_TRUE(view.rows().empty());
    table.open();
    view.refresh();
    EXPECT_EQ(numbers(), "13");
    // Choosing the off item is accepted, but the view then shows no rows until it is refreshed.
    EXPECT_TRUE(view.chooseByListText("Выключить сортировку"));
    EXPECT_FALSE(view.sorted());
    EXPECT_TRUE(view.rows().empty());
}

// A parsed date comes back as the integer yyyymmdd, for example "1.2.2026" gives 20260201. A wrong
// separator, a day of 32, a trailing space or an empty text gives nullopt. Two-digit years read as
// 2025 for 25 and 1970 for 70.
TEST(ShortDateTest, ParsesTheLocalesPatterns) {
    struct Case {
        const char* pattern;
        const char* text;
        std::optional<int> day;
    };
    const Case cases[] = {
        {"%d.%m.%Y", "12.12.2026", 20261212},
        {"%d.%m.%Y", "1.2.2026", 20260201},
        {"%d.%m.%Y", "12/12/2026", std::nullopt},
        {"%d.%m.%Y", "32.01.2026", std::nullopt},
        {"%d.%m.%Y", "12.12.2026 ", std::nullopt},
        {"%m/%d/%y", "12/31/25", 20251231},
        {"%D", "01/02/70", 19700102},
        {"%F", "2026-03-07", 20260307},
        {"%d.%m.%Y", "", std::nullopt},
    };
    for (const Case& c : cases) {
        LocaleFormat f;
        f.datePattern = c.pattern;
        EXPECT_EQ(f.parseShortDate(c.text), c.day) << c.pattern << " " << c.text;
    }
}

} // namespace
} // namespace pt
