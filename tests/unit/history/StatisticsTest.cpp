/*
 * Checks the calendar helpers (strict ISO days, preset periods, bar steps) and the statistics read
 * from a history file: grouping by printer, computer and kind, stacked bars by day, week and
 * month, and the stored record layout. It also checks cartridge figures with their forecast, the
 * order of names, CSV text, and that a failed append stores nothing. StatisticsTest keeps a
 * HistoryStore in a temporary directory whose clock the test sets before each appendLoad, so every
 * load is stamped at a chosen day and hour. JournalMarks turns journal rows into the replacement
 * marks that cartridgeFigures takes as its journal.
 */
#include "history/Statistics.h"
#include "history/HistoryStore.h"
#include "store/SqliteDatabase.h"
#include "store/SqliteStatement.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace pt::history {
namespace {

namespace fs = std::filesystem;

// Dereferences the parsed day unchecked, so only valid literals are passed.
Day day(const char* iso) {
    return *parseIsoDay(iso);
}

// Hour h of the day, noon by default. With hour 18 the result is the day times 86400 plus 64800.
LocalSeconds at(const char* iso, int hour = 12) {
    return day(iso) * kSecondsPerDay + hour * 3600;
}

// Counter total 1000 + pages, with the pages as given; for -20 the total is 980.
LoadedPrinter printer(const char* computer, const char* name, std::int64_t pages) {
    return {computer, name, 1000 + pages, pages};
}

// A history file whose clock the test sets before each append.
class StatisticsTest : public ::testing::Test {
protected:
    // dir and clock come before history among the members, so they exist when history is built
    // from dir.path().
    StatisticsTest() : history(HistoryStore::fileIn(dir.path()), HistoryClock{[this] { return clock; }}) {}

    void append(const char* iso, const std::vector<LoadedPrinter>& printers, int hour = 12) {
        clock = at(iso, hour);
        history.appendLoad(printers);
    }

    test::TempDir dir;
    LocalSeconds clock = 0;
    HistoryStore history;
};

TEST(CalendarDay, IsoDatesAreReadStrictly) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"2026-12-12", true},   {"2024-02-29", true}, {"2026-02-29", false}, {"2026-13-01", false},
                 {"2026-1-01", false},   {"2026-01-1", false}, {"26-01-01", false},   {"2026/01/01", false},
                 {"2026-01-01 ", false}, {"", false},          {"2026-00-10", false}, {"2026-04-31", false}};
    for (const auto& c : cases) {
        auto d = parseIsoDay(c.text);
        EXPECT_EQ(d.has_value(), c.valid) << c.text;
        if (d) {
            // Each valid day prints back exactly as typed.
            EXPECT_EQ(isoText(*d), c.text);
        }
    }
    // Days are floored: second -1 lies on day -1, not day 0.
    EXPECT_EQ(dayOf(-1), -1) << "a moment before 1970 falls on the day before";
    EXPECT_EQ(shortText(day("2026-03-07")), "07.03.2026");
}

TEST(CalendarDay, PresetPeriodsAndBarSteps) {
    const Day today = day("2026-12-10"); // a Thursday
    struct Case {
        PeriodPreset preset;
        const char* from;
        const char* to;
    } cases[] = {{PeriodPreset::Today, "2026-12-10", "2026-12-10"},
                 {PeriodPreset::ThisWeek, "2026-12-07", "2026-12-10"},
                 {PeriodPreset::ThisMonth, "2026-12-01", "2026-12-10"},
                 {PeriodPreset::LastMonth, "2026-11-01", "2026-11-30"},
                 {PeriodPreset::ThisYear, "2026-01-01", "2026-12-10"}};
    for (const auto& c : cases) {
        Period p = presetPeriod(c.preset, today);
        EXPECT_EQ(isoText(p.from), c.from);
        EXPECT_EQ(isoText(p.to), c.to);
    }
    // LastMonth taken in January reaches back into the previous year.
    EXPECT_EQ(isoText(presetPeriod(PeriodPreset::LastMonth, day("2026-01-15")).from), "2025-12-01");
    EXPECT_EQ(isoText(weekStart(day("2026-12-13"))), "2026-12-07") << "Sunday belongs to the week from Monday";
    // These cases bound the steps by inclusive length: 31 days give daily bars, 32 and 182 weekly,
    // 183 monthly.
    EXPECT_EQ(stepFor({day("2026-01-01"), day("2026-01-31")}), Step::Day);
    EXPECT_EQ(stepFor({day("2026-01-01"), day("2026-02-01")}), Step::Week);
    EXPECT_EQ(stepFor({day("2026-01-01"), day("2026-07-01")}), Step::Week);
    EXPECT_EQ(stepFor({day("2026-01-01"), day("2026-07-02")}), Step::Month);
}

TEST_F(StatisticsTest, MissingFileReadsEmptyAndIsNotCreated) {
    Statistics s = queryStatistics(history, {day("2026-01-01"), day("2026-12-31")}, Grouping::Printer);
    EXPECT_TRUE(s.rows.empty());
    EXPECT_EQ(s.total, 0);
    EXPECT_EQ(statisticsText(s), "Принтер\tСтраниц\nИтого\t0\n");
    // A query on a store without a file does not create one.
    EXPECT_FALSE(fs::exists(history.file()));
}

TEST_F(StatisticsTest, PeriodTableGroupsAndBarsAgainstHandSums) {
    // Two computers, one of them spelled in two letter cases; three printers of two kinds.
    append("2026-11-30", {printer("PC1", "HP 1020 PCL 6", 7), printer("pc2", "Canon", 100)});
    append("2026-12-01",
           {printer("PC1", "HP 1020 PCL 6", 10), printer("pc2", "Canon", 4), printer("pc2", "HP 1020 PCL 5", 3)});
    append("2026-12-01", {printer("pc1", "hp 1020 pcl 6", 5)}, 18); // same printer, second load that day
    append("2026-12-03", {printer("PC1", "HP 1020 PCL 6", -20), printer("pc2", "Canon", 30)});
    append("2026-12-09", {printer("pc1", "hp 1020 pcl 6", 40), printer("pc2", "HP 1020 PCL 5", 8)});

    // Starting on 12-01 leaves out the 11-30 load.
    const Period period{day("2026-12-01"), day("2026-12-09")};
    Statistics byPrinter = queryStatistics(history, period, Grouping::Printer);
    ASSERT_EQ(byPrinter.rows.size(), 3u);
    // 10 + 5 + 0 + 40 = 55 (a fallen counter printed nothing); 4 + 30 = 34; 3 + 8 = 11.
    EXPECT_EQ(byPrinter.rows[0].name, "pc1\\hp 1020 pcl 6") << "the names of the latest load";
    EXPECT_EQ(byPrinter.rows[0].pages, 55);
    EXPECT_EQ(byPrinter.rows[1].name, "pc2\\Canon");
    EXPECT_EQ(byPrinter.rows[1].pages, 34);
    EXPECT_EQ(byPrinter.rows[2].pages, 11);
    EXPECT_EQ(byPrinter.total, 100);
    EXPECT_EQ(statisticsText(byPrinter),
              "Принтер\tСтраниц\npc1\\hp 1020 pcl 6\t55\npc2\\Canon\t34\npc2\\HP 1020 PCL 5\t11\nИтого\t100\n");

    // pc1 and PC1 are one computer. Rows run by pages, most first: pc1 with 55, then pc2 with 45.
    Statistics byComputer = queryStatistics(history, period, Grouping::Computer);
    ASSERT_EQ(byComputer.rows.size(), 2u);
    EXPECT_EQ(byComputer.rows[0].pages, 55);
    EXPECT_EQ(byComputer.rows[1].pages, 45); // pc2: 34 + 11
    EXPECT_EQ(byComputer.total, 100);

    Statistics byKind = queryStatistics(history, period, Grouping::Kind);
    ASSERT_EQ(byKind.rows.size(), 2u) << "PCL 5 and PCL 6 of one model are one kind";
    // PCL 6 and PCL 5 together give 55 + 11 = 66, ahead of Canon's 34.
    EXPECT_EQ(byKind.rows[0].pages, 66);
    EXPECT_EQ(byKind.rows[1].name, "Canon");

    // Nine daily bars, stacked by the top two groups and the rest.
    Statistics top2 = queryStatistics(history, period, Grouping::Printer, 2);
    ASSERT_EQ(top2.bars.step, Step::Day);
    ASSERT_EQ(top2.bars.starts.size(), 9u);
    EXPECT_EQ(top2.bars.labels.front(), "01.12");
    ASSERT_EQ(top2.bars.stackNames, (std::vector<std::string>{"pc1\\hp 1020 pcl 6", "pc2\\Canon", "Прочие"}));
    EXPECT_EQ(top2.bars.stacks[0], (std::vector<std::int64_t>{15, 0, 0, 0, 0, 0, 0, 0, 40}));
    EXPECT_EQ(top2.bars.stacks[1], (std::vector<std::int64_t>{4, 0, 30, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(top2.bars.stacks[2], (std::vector<std::int64_t>{3, 0, 0, 0, 0, 0, 0, 0, 8}));

    // Over weeks (the first and last clipped to the period) and months.
    Statistics weeks = queryStatistics(history, {day("2026-11-30"), day("2027-01-04")}, Grouping::Computer);
    ASSERT_EQ(weeks.bars.step, Step::Week);
    EXPECT_EQ(weeks.bars.labels.front(), "30.11–06.12");
    EXPECT_EQ(weeks.bars.labels.back(), "04.01–04.01");
    // pc2 leads over this period with 137 + 8 pages against pc1's 62, so it is stack 0. Its first
    // week sums Canon's 100 + 4 + 30 and the PCL 5's 3.
    EXPECT_EQ(weeks.bars.stacks[0][0], 134 + 3); // pc2 in the week of 30.11
    // The 11-30 load adds PC1's 7 and pc2's 100 to the 100 counted above.
    EXPECT_EQ(weeks.total, 100 + 107);
    Statistics months = queryStatistics(history, {day("2026-06-15"), day("2026-12-31")}, Grouping::Kind);
    ASSERT_EQ(months.bars.step, Step::Month);
    ASSERT_EQ(months.bars.starts.size(), 7u);
    // The first monthly bar starts at the period's first day, 15 June, rather than at the start of
    // the month.
    EXPECT_EQ(isoText(months.bars.starts.front()), "2026-06-15");
    EXPECT_EQ(months.bars.labels.back(), "12.2026");
    std::int64_t sum = 0;
    for (const auto& stack : months.bars.stacks)
        for (std::int64_t v : stack)
            sum += v;
    EXPECT_EQ(sum, months.total) << "the bars add up to the table";
}

TEST_F(StatisticsTest, RecordsAreReadableByName) {
    append("2026-12-01", {{"PC1", "HP", std::nullopt, 0}});
    history.appendEvent(HistoryEvent::Replacement, "pc1", "hp", 3);
    SqliteDatabase db(history.file(), false);
    SqliteStatement loads(db, "SELECT loaded_at, computer, printer, total, pages FROM load_history");
    ASSERT_TRUE(loads.step());
    // loaded_at is stored as local date-and-time text.
    EXPECT_EQ(loads.columnText(0), "2026-12-01 12:00:00");
    EXPECT_EQ(loads.columnText(1), "PC1");
    EXPECT_TRUE(loads.columnIsNull(3)) << "a file without a total keeps no number";
    SqliteStatement events(db, "SELECT e.kind, e.cartridges, p.printer FROM events e JOIN printers p ON p.id = "
                               "e.printer_id");
    ASSERT_TRUE(events.step());
    EXPECT_EQ(events.columnText(0), "replacement");
    EXPECT_EQ(events.columnInt(1), 3);
    EXPECT_EQ(events.columnText(2), "HP") << "the event joins the loaded printer whatever its letter case";
}

TEST_F(StatisticsTest, CartridgeFiguresAndForecast) {
    // 20 pages a day from 2026-10-01 to 2026-12-10 on one printer, 5 a day on another.
    for (Day d = day("2026-10-01"); d <= day("2026-12-10"); ++d) {
        clock = d * kSecondsPerDay + 3600;
        history.appendLoad({printer("PC1", "HP", 20), printer("PC2", "Canon", 5)});
    }
    // The journal is out of day order and spells one HP mark in lower case. It also names a
    // printer the history never saw, which yields no figures.
    const std::vector<ReplacementMark> journal{{"pc1", "hp", day("2026-10-11")},
                                               {"PC1", "HP", day("2026-11-10")},
                                               {"PC1", "HP", day("2026-10-01")},
                                               {"PC2", "Canon", day("2026-11-01")},
                                               {"PC9", "Gone", day("2026-11-01")}};
    auto figures = cartridgeFigures(history, journal, day("2026-12-10"));
    ASSERT_EQ(figures.size(), 2u);
    const CartridgeFigures& hp = figures[0];
    EXPECT_EQ(hp.name, "PC1\\HP");
    // The mark on 2026-10-01 falls on the first load, so the cartridge from 01.10 to 10.10 counts
    // as seen whole.
    EXPECT_EQ(hp.replacements, 3);
    // 01.10–10.10 (10 days), 11.10–09.11 (30 days); the cartridge in place since 10.11 (31 days).
    EXPECT_EQ(hp.pagesPerCartridge, (std::vector<std::int64_t>{200, 600}));
    EXPECT_EQ(hp.averagePerCartridge, 400);
    EXPECT_EQ(hp.currentPages, 620);
    ASSERT_TRUE(hp.averagePerDay);
    EXPECT_DOUBLE_EQ(*hp.averagePerDay, 20.0);
    ASSERT_TRUE(hp.nextReplacement);
    // The current cartridge's 620 pages already pass the 400 average.
    EXPECT_EQ(*hp.nextReplacement, day("2026-12-10")) << "a cartridge past the average is due today";

    const CartridgeFigures& canon = figures[1];
    EXPECT_EQ(canon.replacements, 1);
    // Canon's pages before its only mark have no starting mark, so no whole cartridge is known.
    // The current one holds 40 days x 5 pages.
    EXPECT_TRUE(canon.pagesPerCartridge.empty());
    EXPECT_EQ(canon.currentPages, 40 * 5);
    EXPECT_FALSE(canon.nextReplacement) << "no used-up cartridge: not enough data";

    // Fewer pages on the current cartridge: the forecast is the rest at the daily average.
    auto early = cartridgeFigures(history, journal, day("2026-11-20"));
    // As of 2026-11-20 the current HP cartridge holds 11 days x 20 = 220 pages.
    EXPECT_EQ(early[0].currentPages, 220);
    ASSERT_TRUE(early[0].nextReplacement);
    EXPECT_EQ(isoText(*early[0].nextReplacement), "2026-11-29"); // (400 - 220) / 20 = 9 days
}

TEST_F(StatisticsTest, CartridgesTheHistoryDidNotSeeWholeAreNotAveraged) {
    // 10 pages a day from 2026-11-01 to 2026-12-10. The journal also lists a cartridge put in before the history
    // began, and a replacement entered twice on one day.
    for (Day d = day("2026-11-01"); d <= day("2026-12-10"); ++d) {
        clock = d * kSecondsPerDay + 3600;
        history.appendLoad({printer("PC1", "HP", 10)});
    }
    const std::vector<ReplacementMark> journal{{"PC1", "HP", day("2026-09-15")},
                                               {"PC1", "HP", day("2026-11-05")},
                                               {"PC1", "HP", day("2026-11-25")},
                                               {"PC1", "HP", day("2026-11-25")}};
    auto figures = cartridgeFigures(history, journal, day("2026-12-10"));
    ASSERT_EQ(figures.size(), 1u);
    const CartridgeFigures& hp = figures[0];
    // The duplicate mark still counts as a replacement but adds no empty cartridge to the figures.
    EXPECT_EQ(hp.replacements, 4);
    // 05.11–24.11 is the one cartridge seen whole; 15.09–04.11 began before the first record.
    EXPECT_EQ(hp.pagesPerCartridge, (std::vector<std::int64_t>{200}));
    EXPECT_EQ(hp.averagePerCartridge, 200);
    EXPECT_EQ(hp.currentPages, 160); // 25.11–10.12
    ASSERT_TRUE(hp.nextReplacement);
    EXPECT_EQ(isoText(*hp.nextReplacement), "2026-12-14"); // (200 - 160) / 10 = 4 days
}

// Groups with equal pages and the cartridge list read in the order a person reads names: digit runs as numbers,
// letter case ignored, Cyrillic after Latin.
TEST_F(StatisticsTest, NamesAreListedAsAPersonReadsThem) {
    // Every printer has equal pages, so only the name order decides; hp 9 comes before HP 10 by
    // number.
    const std::vector<LoadedPrinter> printers{printer("PC10", "HP", 5), printer("Бухгалтерия", "HP", 5),
                                              printer("pc2", "HP", 5), printer("PC1", "hp 9", 5),
                                              printer("PC1", "HP 10", 5)};
    append("2026-12-01", printers);
    append("2026-12-02", printers);
    const std::vector<std::string> expected{"PC1\\hp 9", "PC1\\HP 10", "pc2\\HP", "PC10\\HP", "Бухгалтерия\\HP"};

    const Statistics s = queryStatistics(history, {day("2026-12-01"), day("2026-12-02")}, Grouping::Printer);
    std::vector<std::string> groups;
    for (const GroupPages& g : s.rows)
        groups.push_back(g.name);
    EXPECT_EQ(groups, expected);

    std::vector<std::string> cartridges;
    // An empty journal still gives a figure for each printer, in the same order.
    for (const CartridgeFigures& f : cartridgeFigures(history, {}, day("2026-12-02")))
        cartridges.push_back(f.name);
    EXPECT_EQ(cartridges, expected);
}

TEST_F(StatisticsTest, CsvQuotesAndLineEnds) {
    append("2026-12-01", {printer("PC;1", "HP \"A\"", 5), printer("PC2", "Canon", 2)});
    std::string csv =
        statisticsCsv(queryStatistics(history, {day("2026-12-01"), day("2026-12-01")}, Grouping::Printer));
    // Semicolon-separated with CRLF line ends. The field holding a semicolon and quotes is quoted,
    // with its quotes doubled.
    EXPECT_EQ(csv, "\xEF\xBB\xBFПринтер;Страниц\r\n\"PC;1\\HP \"\"A\"\"\";5\r\nPC2\\Canon;2\r\nИтого;7\r\n");
}

TEST_F(StatisticsTest, FailedAppendLeavesNoPartOfTheLoad) {
    append("2026-12-01", {printer("PC1", "HP", 5)});
    {
        // Another connection holds the write lock past the busy timeout: the append fails whole.
        SqliteDatabase other(history.file(), false);
        // BEGIN IMMEDIATE holds the write lock on the other connection until its ROLLBACK.
        other.exec("BEGIN IMMEDIATE");
        clock = at("2026-12-02");
        // The append carries PC1's 7 pages and a new printer, PC3\New. It throws and stores
        // neither.
        EXPECT_ANY_THROW(history.appendLoad({printer("PC1", "HP", 7), printer("PC3", "New", 1)}));
        other.exec("ROLLBACK");
    }
    append("2026-12-03", {printer("PC3", "New", 2)});
    Statistics s = queryStatistics(history, {day("2026-12-01"), day("2026-12-31")}, Grouping::Printer);
    ASSERT_EQ(s.rows.size(), 2u);
    // 5 + 2 = 7 pages: neither the 7 nor the 1 of the failed append was kept. PC3\New, with 2
    // pages, follows PC1\HP.
    EXPECT_EQ(s.total, 7);
    EXPECT_EQ(s.rows[1].name, "PC3\\New") << "the printer added by the failed append is added again";
}

} // namespace
} // namespace pt::history

namespace pt::history {
namespace {

TEST(JournalMarks, ReplacementDatesInTheShortFormOrIso) {
    // The mark's day comes from the column after the count, in the given short form or in ISO. The
    // earlier date column is not used. Rows with an empty date, trailing text, an impossible day
    // or too few columns give no mark.
    const std::vector<std::vector<std::string>> rows{
        {"1", "PC1", "HP", "01.12.2026", "10", "0", "0", "1", "03.12.2026"},
        {"2", "PC1", "HP", "01.12.2026", "10", "0", "0", "2", "2026-12-05"},
        {"3", "PC2", "Canon", "", "", "", "", "1", ""},
        {"4", "PC2", "Canon", "", "", "", "", "1", "31.02.2026x"},
        {"4", "PC2", "Canon", "", "", "", "", "1", "31.02.2026"},
        {"5", "PC2", "Canon"},
    };
    auto marks = journalMarks(rows, "%d.%m.%Y");
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].computer, "PC1");
    EXPECT_EQ(isoText(marks[0].day), "2026-12-03");
    EXPECT_EQ(isoText(marks[1].day), "2026-12-05");
    // A two-digit year under %y reads as 2026 here.
    auto american = journalMarks({{"1", "PC1", "HP", "", "", "", "", "1", "12/03/26"}}, "%m/%d/%y");
    ASSERT_EQ(american.size(), 1u);
    EXPECT_EQ(isoText(american[0].day), "2026-12-03");
}

} // namespace
} // namespace pt::history
