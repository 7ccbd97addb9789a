// Departments and prices in the history file, the statistics' department grouping and cost column, and the
// monthly report's figures over a year of history.

#include "common/Error.h"
#include "history/Departments.h"
#include "history/MonthlyReport.h"
#include "history/Prices.h"
#include "history/Statistics.h"
#include "store/SqliteDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <random>

namespace pt::history {
namespace {

// Dereferences parseIsoDay's result without a check, so it is given only the well-formed ISO
// literals these tests write.
Day day(const char* iso) {
    return *parseIsoDay(iso);
}

// Fixture over a history file in a temporary directory. The store asks the lambda for the time, so
// each append stamps its load with whatever the test put in clock just before.
class CostsTest : public ::testing::Test {
protected:
    // dir and clock are declared before history, so both already exist when the store is built
    // from dir.path() and captures this.
    CostsTest() : history(HistoryStore::fileIn(dir.path()), HistoryClock{[this] { return clock; }}) {}

    void append(Day d, const std::vector<LoadedPrinter>& printers) {
        // Noon of day d: for day 3 that is 3 * 86400 + 43200 = 302400 seconds, well inside the day
        // on either side.
        clock = d * kSecondsPerDay + 12 * 3600;
        history.appendLoad(printers);
    }
    static LoadedPrinter pages(const char* computer, const char* printer, std::int64_t n) {
        // The fields are computer, printer, counter total and pages since the last load. For n =
        // 10 the total is 1010 and the pages are 10, the same layout the year-long test builds by
        // hand.
        return {computer, printer, 1000 + n, n};
    }

    test::TempDir dir;
    LocalSeconds clock = 0;
    HistoryStore history;
};

// Checks the books first on a store with no file at all, then on a file written only by
// appendLoad. Department grouping then puts every page in one unassigned row with no cost.
TEST_F(CostsTest, AnEmptyOrOldHistoryHasNoDepartmentsNorPrices) {
    EXPECT_TRUE(DepartmentBook(history).members().empty()) << "no file at all";
    EXPECT_TRUE(PriceBook(history).changes().empty());
    append(day("2026-12-01"), {pages("PC1", "HP", 10)});
    // A file written before departments and prices existed has neither table; reading does not add them.
    EXPECT_TRUE(DepartmentBook(history).departments().empty());
    EXPECT_TRUE(PriceBook(history).timeline().empty());
    // Both tables are still absent after the two books above have read the file.
    EXPECT_FALSE(history.database(false)->hasTable("prices"));
    EXPECT_FALSE(history.database(false)->hasTable("departments"));
    const Statistics s = queryStatistics(history, {day("2026-12-01"), day("2026-12-31")}, Grouping::Department);
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(s.rows[0].name, "без отдела");
    EXPECT_FALSE(s.priced);
    // Tab-separated text: a header line, one line per group and a total line, each ending in a
    // newline. s.priced is false, so there is no cost column.
    EXPECT_EQ(statisticsText(s), "Отдел\tСтраниц\nбез отдела\t10\nИтого\t10\n") << "no cost column without prices";
}

TEST_F(CostsTest, ComputersAndRowsBelongToOneDepartmentEach) {
    // Five rows on four computers. SRV carries two printers, so one of its printer rows can be
    // split off from the computer.
    append(day("2026-12-01"), {pages("PC1", "HP", 10), pages("PC2", "Canon", 20), pages("SRV", "Xerox", 40),
                               pages("SRV", "Kyocera", 80), pages("a\\b", "Epson", 160)});
    DepartmentBook book(history);
    // assign trims the member and keeps a computer name as typed, so " pc1 " is stored as pc1
    // although the load wrote PC1.
    EXPECT_EQ(book.assign(" pc1 ", "Бухгалтерия"), "pc1");
    book.assign("PC2", "бухгалтерия"); // the same department, whatever the letter case
    book.assign("SRV", "Склад");
    // A network printer's row of the server goes to a department of its own; the server's other row stays.
    EXPECT_EQ(book.assign("srv\\xerox", "Отдел кадров"), "SRV\\Xerox");
    // A computer name with a backslash that is no printer row of the history is a computer.
    EXPECT_EQ(book.assign("a\\b", "Склад"), "a\\b");
    book.assign("PC2", "Склад"); // moves
    // Department names come back in name order and once each. The lower-case spelling used for PC2
    // joined the existing department.
    EXPECT_EQ(book.departments(), (std::vector<std::string>{"Бухгалтерия", "Отдел кадров", "Склад"}));
    const auto members = book.members();
    // The five members are a\b, pc1, PC2, SRV and SRV\Xerox, listed regardless of letter case, so
    // the lower-case a\b comes first.
    ASSERT_EQ(members.size(), 5u);
    EXPECT_EQ(members[0].member, "a\\b");
    EXPECT_EQ(members[1].member, "pc1");
    EXPECT_EQ(members[1].department, "Бухгалтерия");
    EXPECT_EQ(members[2].department, "Склад");

    const Statistics s = queryStatistics(history, {day("2026-12-01"), day("2026-12-01")}, Grouping::Department);
    std::map<std::string, std::int64_t> byDepartment;
    for (const GroupPages& row : s.rows)
        byDepartment[row.name] = row.pages;
    // SRV's Xerox row counts for its own department, while its Kyocera row follows SRV. Склад gets
    // 20 + 80 + 160 = 260 and Отдел кадров gets 40.
    EXPECT_EQ(byDepartment, (std::map<std::string, std::int64_t>{
                                {"Бухгалтерия", 10}, {"Склад", 20 + 80 + 160}, {"Отдел кадров", 40}}));

    // clear reports whether the member had a department, so the second call on PC1 returns false.
    EXPECT_TRUE(book.clear("PC1"));
    EXPECT_FALSE(book.clear("PC1"));
    // Department names match regardless of letter case. Removing Склад leaves its members with no
    // department, so PC1, PC2, SRV's Kyocera row and a\b pool into one unassigned row of 10 + 20 +
    // 80 + 160 = 270 pages. That row comes ahead of Отдел кадров's 40.
    EXPECT_TRUE(book.removeDepartment("СКЛАД"));
    const Statistics after = queryStatistics(history, {day("2026-12-01"), day("2026-12-01")}, Grouping::Department);
    ASSERT_EQ(after.rows.size(), 2u);
    EXPECT_EQ(after.rows[0].name, "без отдела");
    EXPECT_EQ(after.rows[0].pages, 10 + 20 + 80 + 160);

    // Empty, blank and multi-line department names are refused with Error.
    for (const char* bad : {"", "   ", "a\nb"})
        EXPECT_THROW(book.assign("PC1", bad), Error) << bad;
}

TEST_F(CostsTest, APriceAppliesFromTheDayItWasSetAndCostsShowWithTheUnpricedPages) {
    // Prices are set per printer kind from a given day. The calls here are out of day order, yet
    // changes() comes back grouped by kind and in day order within each kind.
    PriceBook prices(history);
    // The grid's printer name with its copy marker is the same kind; letter case does not matter.
    prices.set("HP LaserJet (Копия 1)", {135, 1}, day("2026-12-03"));
    prices.set("hp laserjet", {200, 1}, day("2026-12-05"));
    prices.set("HP LaserJet", {150, 1}, day("2026-12-05")); // the same day: replaces
    prices.set("Canon", {450000, 2800}, day("2026-12-01"));
    // Clearing adds a change with no price from 12-04. Canon's earlier price stays listed, which
    // is why there are four changes.
    prices.clear("Canon", day("2026-12-04"));
    const auto changes = prices.changes();
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].kind, "Canon");
    EXPECT_FALSE(changes[1].price.has_value());
    EXPECT_EQ(changes[2].kind, "HP LaserJet");
    EXPECT_EQ(changes[3].kind, "HP LaserJet") << "the first spelling stays";
    EXPECT_EQ(changes[3].price, (PagePrice{150, 1}));

    // The driver name HP LaserJet PCL 6 is priced as kind HP LaserJet. PC3's Ricoh has no price on
    // any day.
    for (const char* d : {"2026-12-02", "2026-12-03", "2026-12-04", "2026-12-05"})
        append(day(d), {pages("PC1", "HP LaserJet PCL 6", 100), pages("PC2", "Canon", 7), pages("PC3", "Ricoh", 5)});
    // These assignments come after the loads, and the department grouping below still uses them.
    DepartmentBook(history).assign("PC1", "Бухгалтерия");
    DepartmentBook(history).assign("PC2", "Бухгалтерия");

    const Statistics s = queryStatistics(history, {day("2026-12-01"), day("2026-12-31")}, Grouping::Printer);
    ASSERT_TRUE(s.priced);
    std::map<std::string, GroupPages> rows;
    for (const GroupPages& row : s.rows)
        rows[row.name] = row;
    // HP: 12-02 without a price, 12-03 and 12-04 at 1.35, 12-05 at 1.50.
    EXPECT_EQ(rows["PC1\\HP LaserJet PCL 6"].cost, 100 * 135 * 2 + 100 * 150);
    EXPECT_EQ(rows["PC1\\HP LaserJet PCL 6"].unpricedPages, 100);
    // Canon: 12-02 and 12-03 at 4500 / 2800 (14 pages: 2250 kopecks), cleared from 12-04.
    EXPECT_EQ(rows["PC2\\Canon"].cost, 2250);
    EXPECT_EQ(rows["PC2\\Canon"].unpricedPages, 14);
    EXPECT_FALSE(rows["PC3\\Ricoh"].cost.has_value());
    // 42000 + 2250 = 44250 kopecks. The unpriced pages are HP's 100 on 12-02, Canon's 14 from
    // 12-04 and Ricoh's 4 x 5 = 20.
    EXPECT_EQ(s.cost, 42000 + 2250);
    EXPECT_EQ(s.unpricedPages, 100 + 14 + 20);
    const std::string text = statisticsText(s);
    EXPECT_NE(text.find("Принтер\tСтраниц\tСтоимость, ₽\n"), std::string::npos) << text;
    // An unpriced group leaves its cost cell empty after its pages.
    EXPECT_NE(text.find("PC3\\Ricoh\t20\t\n"), std::string::npos) << text;
    // The total line shows the 44250 kopecks as 442.50 roubles. A further line follows with the
    // 134 unpriced pages.
    EXPECT_NE(text.find("Итого\t" + std::to_string(s.total) + "\t442.50\nбез цены: 134 стр.\n"), std::string::npos)
        << text;

    const Statistics d = queryStatistics(history, {day("2026-12-01"), day("2026-12-31")}, Grouping::Department);
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(d.rows[0].name, "Бухгалтерия");
    EXPECT_EQ(d.rows[0].cost, 42000 + 2250);
    EXPECT_EQ(d.rows[1].name, "без отдела");
    // The unassigned row holds only PC3's Ricoh pages, none of them priced, so its cost is absent
    // rather than zero.
    EXPECT_FALSE(d.rows[1].cost.has_value());

    // A price per zero pages and a blank kind are both refused.
    EXPECT_THROW(prices.set("HP", {135, 0}, day("2026-12-01")), Error);
    EXPECT_THROW(prices.set("  ", {135, 1}, day("2026-12-01")), Error);
}

TEST_F(CostsTest, MonthlyTotalsAreTheDailySumsAndCostsArePagesTimesTheDaysPrice) {
    // A year of daily loads of twelve printers on six computers in three departments (one without), with prices
    // set, changed and cleared during the year and cartridges replaced.
    const char* kinds[] = {"HP LaserJet", "Canon", "Kyocera", "Xerox"};
    // Twelve printers, two per computer, of kind kinds[(c + k) % 4]. PC1 gets HP LaserJet and
    // Canon, PC4 gets Xerox and HP LaserJet, and printers[7] is PC4's HP LaserJet. Xerox is never
    // priced.
    struct P {
        std::string computer, printer;
    };
    std::vector<P> printers;
    for (int c = 0; c < 6; ++c)
        for (int k = 0; k < 2; ++k)
            printers.push_back({"PC" + std::to_string(c + 1), kinds[(c + k) % 4]});
    DepartmentBook departments(history);
    PriceBook prices(history);
    const Day first = day("2025-01-01");
    const Day last = day("2025-12-31");
    // The changes are listed in date order, and priceOn depends on that order to find the price in
    // force.
    struct PriceSet {
        const char* from;
        const char* kind;
        std::optional<PagePrice> price;
    } changes[] = {
        {"2025-01-01", "HP LaserJet", PagePrice{135, 1}},
        {"2025-02-10", "Canon", PagePrice{450000, 2800}},
        {"2025-03-15", "HP LaserJet", PagePrice{142, 1}},
        {"2025-05-20", "Kyocera", PagePrice{1234567, 7200}},
        {"2025-07-01", "Canon", std::nullopt},
        {"2025-09-09", "Canon", PagePrice{389900, 3100}},
        {"2025-11-30", "HP LaserJet", PagePrice{99, 1}},
    };
    for (const auto& c : changes) {
        if (c.price)
            prices.set(c.kind, *c.price, day(c.from));
        else
            prices.clear(c.kind, day(c.from));
    }
    // A fixed seed makes the year's loads the same on every run.
    std::mt19937 random(26);
    std::map<std::pair<int, std::size_t>, std::int64_t> pagesOf; // (day, printer) -> pages
    for (Day d = first; d <= last; ++d) {
        std::vector<LoadedPrinter> load;
        for (std::size_t i = 0; i < printers.size(); ++i) {
            // About one printer in seven is skipped each day, so some printer months lack days.
            if (random() % 7 == 0)
                continue; // switched off that day
            const std::int64_t n = static_cast<std::int64_t>(random() % 400);
            load.push_back({printers[i].computer, printers[i].printer, 1000 + n, n});
            // Expected pages keyed by (day, printer index), with the day narrowed to int for the
            // key.
            pagesOf[{static_cast<int>(d), i}] += n;
        }
        append(d, load);
        // Cartridge events happen on 15 June only, so only the June report is expected to count
        // cartridges: 2 of them.
        if (d == day("2025-06-15")) {
            // A minute after that day's noon load, still within the same day.
            clock += 60;
            history.appendEvent(HistoryEvent::Replacement, "PC1", printers[0].printer, 1);
            history.appendEvent(HistoryEvent::Replacement, "PC1", printers[0].printer, 2);
            history.appendEvent(HistoryEvent::Undo, "PC1", printers[0].printer, 1);
            history.appendEvent(HistoryEvent::Replacement, "PC4", printers[7].printer, 1);
        }
    }
    // Departments are assigned after the whole year is loaded. PC5 and PC6 stay unassigned, and
    // PC4's HP LaserJet row gets a department of its own.
    departments.assign("PC1", "Бухгалтерия");
    departments.assign("PC2", "Бухгалтерия");
    departments.assign("PC3", "Склад");
    departments.assign("PC4", "Склад");
    departments.assign("PC4\\" + printers[7].printer, "Отдел кадров");

    // Expected figures worked out independently: each day's pages at that day's price, kept as an exact
    // fraction per printer and month.
    auto priceOn = [&](const std::string& kind, Day d) -> std::optional<PagePrice> {
        std::optional<PagePrice> price;
        for (const auto& c : changes)
            if (kind == c.kind && day(c.from) <= d)
                price = c.price;
        return price;
    };
    std::int64_t yearPages = 0;
    for (int month = 1; month <= 12; ++month) {
        SCOPED_TRACE(month);
        const MonthlyReport report = buildMonthlyReport(history, 2025, month);
        std::int64_t pagesSum = 0;
        Kopecks costSum = 0;
        std::map<std::string, std::int64_t> departmentPages;
        for (std::size_t i = 0; i < printers.size(); ++i) {
            // The month's exact cost as the reduced fraction num / den, starting at 0 / 1.
            std::int64_t num = 0, den = 1;
            bool priced = false;
            std::int64_t printerPages = 0;
            for (Day d = report.from; d <= report.to; ++d) {
                auto it = pagesOf.find({static_cast<int>(d), i});
                if (it == pagesOf.end())
                    continue;
                printerPages += it->second;
                if (auto price = priceOn(printers[i].printer, d)) {
                    priced = true;
                    // num/den += pages * kopecks / perPages
                    const std::int64_t n2 = it->second * price->kopecks, d2 = price->perPages;
                    // Adds n2 / d2 as (num * d2 + n2 * den) / (den * d2), then divides by the gcd
                    // so the numbers stay small.
                    num = num * d2 + n2 * den;
                    den *= d2;
                    const std::int64_t g = std::gcd(num, den);
                    num /= g;
                    den /= g;
                }
            }
            pagesSum += printerPages;
            // Picks the report line for this computer and printer; the assert below fails if there
            // is none.
            const MonthlyLine* line = nullptr;
            for (const MonthlyLine& l : report.printers)
                if (l.computer == printers[i].computer && l.printer == printers[i].printer)
                    line = &l;
            ASSERT_NE(line, nullptr) << printers[i].computer << "\\" << printers[i].printer;
            EXPECT_EQ(line->pages, printerPages);
            if (priced) {
                // Rounds half up, once for the whole month. For num / den = 4501 / 2 this gives
                // (9002 + 2) / 4 = 2251.
                const Kopecks expected = (2 * num + den) / (2 * den);
                EXPECT_EQ(line->cost, expected) << printers[i].printer;
                costSum += expected;
            } else {
                EXPECT_FALSE(line->cost.has_value()) << printers[i].printer;
            }
            // Pages are summed per department name as the report labelled the printer's line.
            departmentPages[line->department] += printerPages;
        }
        EXPECT_EQ(report.total.pages, pagesSum);
        EXPECT_EQ(report.total.cost.value_or(0), costSum);
        // Every kind of line adds up to the total.
        for (const auto* lines : {&report.departments, &report.computers, &report.printers}) {
            std::int64_t p = 0, c = 0;
            for (const MonthlyLine& l : *lines) {
                p += l.pages;
                c += l.cost.value_or(0);
            }
            EXPECT_EQ(p, report.total.pages);
            EXPECT_EQ(c, report.total.cost.value_or(0));
        }
        // Three named departments plus the unassigned line, which comes last.
        ASSERT_EQ(report.departments.size(), 4u);
        EXPECT_EQ(report.departments.back().department, "без отдела");
        for (const MonthlyLine& l : report.departments)
            EXPECT_EQ(l.pages, departmentPages[l.department]) << l.department;
        // The statistics of the month say the same.
        const Statistics s = queryStatistics(history, {report.from, report.to}, Grouping::Department);
        EXPECT_EQ(s.total, report.total.pages);
        EXPECT_EQ(s.cost, report.total.cost.value_or(0));
        EXPECT_EQ(s.unpricedPages, report.total.unpricedPages);
        EXPECT_EQ(report.total.cartridges, month == 6 ? 2 : 0);
        yearPages += report.total.pages;
    }
    // The year's statistics must equal the twelve monthly totals, so the months cover the year
    // without gap or overlap.
    const Statistics year = queryStatistics(history, {first, last}, Grouping::Printer);
    EXPECT_EQ(year.total, yearPages);
}

TEST(MonthTest, MonthsAreReadStrictly) {
    // parseMonth takes exactly four-digit year, dash, two-digit month from 01 to 12; it refuses
    // 1969-12 as well.
    EXPECT_EQ(parseMonth("2026-12"), std::make_pair(2026, 12));
    for (const char* bad : {"2026-13", "2026-00", "2026-1", "26-12", "2026/12", "2026-12-01", "", "1969-12"})
        EXPECT_FALSE(parseMonth(bad).has_value()) << bad;
}

} // namespace
} // namespace pt::history
