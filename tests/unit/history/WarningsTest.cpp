#include "history/Warnings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

namespace pt::history {
namespace {

// One printer as a load reports it: total, the total stored before, pages since, the file's time.
LoadedPrinter loaded(const char* printer, std::int64_t total, std::optional<std::int64_t> before,
                     std::int64_t fileTime) {
    const std::int64_t pages = before && *before > 0 && total > 0 ? total - *before : 0;
    return {"PC", printer, total, pages, before, fileTime, false};
}

class WarningsTest : public ::testing::Test {
protected:
    WarningsTest() : history(HistoryStore::fileIn(dir.path()), HistoryClock{[this] { return clock; }}) {}

    // The warnings after a load on day d (days counted from 2026-12-01), as "printer: text".
    std::map<std::string, std::string> loadOn(int d, const std::vector<LoadedPrinter>& printers,
                                              const std::vector<PassedOverFile>& passedOver = {}) {
        clock = (dayFromDate(2026, 12, 1) + d) * kSecondsPerDay + 8 * 3600;
        history.appendLoad(printers);
        last = WarningBook(history).update(printers, passedOver, limits);
        std::map<std::string, std::string> shown;
        for (const PrinterWarning& w : last)
            shown[w.printer] = w.text;
        return shown;
    }
    void dismiss(const char* printer) {
        for (const PrinterWarning& w : last)
            if (w.printer == printer)
                WarningBook(history).dismiss(w);
    }

    test::TempDir dir;
    LocalSeconds clock = 0;
    HistoryStore history;
    WarningLimits limits{3, 1000};
    std::vector<PrinterWarning> last;
};

using Shown = std::map<std::string, std::string>;

TEST_F(WarningsTest, EachKindIsRaisedShownDismissedAndGone) {
    // Day 0: four printers; E is never seen again.
    EXPECT_EQ(loadOn(0, {loaded("A", 100, std::nullopt, 1), loaded("B", 50, std::nullopt, 1),
                         loaded("C", 10, std::nullopt, 1), loaded("E", 5, std::nullopt, 1)}),
              Shown{});

    // Day 1: A falls, B jumps past the limit, C's file is passed over with a reason.
    LoadedPrinter c = loaded("C", 10, 10, 1);
    c.fileUnread = true;
    EXPECT_EQ(loadOn(1, {loaded("A", 30, 100, 2), loaded("B", 1100, 50, 2), c},
                     {{"/data/PC/C.txt", "'1x' is not a valid integer value", "PC", "C"}}),
              (Shown{{"A", "счётчик уменьшился: было 100, стало 30"},
                     {"B", "скачок счётчика: 1050 стр. с прошлой загрузки"},
                     {"C", "файл не прочитан: '1x' is not a valid integer value"},
                     {"E", "файл отчёта исчез"}}));
    EXPECT_EQ(last[0].line(), "PC\\A: счётчик уменьшился: было 100, стало 30");
    dismiss("E"); // hidden while its file stays away

    // Day 2: A grows again but its fall stays until dismissed; B's jump and C's bad file are gone with their cause.
    EXPECT_EQ(loadOn(2, {loaded("A", 40, 30, 3), loaded("B", 1110, 1100, 3), loaded("C", 12, 10, 3)}),
              (Shown{{"A", "счётчик уменьшился: было 100, стало 30"}}));
    dismiss("A");
    EXPECT_TRUE(WarningBook(history).current().empty());

    // Day 3: A stays dismissed, and so does E's vanished file.
    EXPECT_EQ(loadOn(3, {loaded("A", 50, 40, 4), loaded("B", 1120, 1110, 4), loaded("C", 14, 12, 4)}), Shown{});

    // Day 6: C's file stays as it was (same total, same time) since day 3: silent.
    EXPECT_EQ(loadOn(6, {loaded("A", 60, 50, 7), loaded("B", 1130, 1120, 7), loaded("C", 14, 14, 4)}),
              (Shown{{"C", "нет данных 3 дн."}}));
    dismiss("C");

    // Day 7: C is still silent for the same cause, so it stays hidden; A falls again: a new cause shows again.
    EXPECT_EQ(loadOn(7, {loaded("A", 20, 60, 8), loaded("B", 1140, 1130, 8), loaded("C", 14, 14, 4)}),
              (Shown{{"A", "счётчик уменьшился: было 60, стало 20"}}));

    // Day 8: C's agent writes the file again (same total, new time): it is not silent any more; the warnings
    // are kept in the file for a program started later.
    loadOn(8, {loaded("A", 25, 20, 9), loaded("B", 1150, 1140, 9), loaded("C", 14, 14, 9)});
    HistoryStore reopened(HistoryStore::fileIn(dir.path()));
    std::map<std::string, std::string> stored;
    for (const PrinterWarning& w : WarningBook(reopened).current())
        stored[w.printer] = w.text;
    EXPECT_EQ(stored, (Shown{{"A", "счётчик уменьшился: было 60, стало 20"}}));
}

TEST_F(WarningsTest, ADismissalEndsWithItsCauseAndAFallOutlivesAMorePressingWarning) {
    auto unread = [](const char* printer, std::int64_t total, std::int64_t fileTime) {
        LoadedPrinter p = loaded(printer, total, total, fileTime);
        p.fileUnread = true;
        return p;
    };
    const std::vector<PassedOverFile> badC{{"/data/PC/C.txt", "'1x' is not a valid integer value", "PC", "C"}};
    const std::vector<PassedOverFile> badA{{"/data/PC/A.txt", "'2y' is not a valid integer value", "PC", "A"}};
    loadOn(0, {loaded("A", 100, std::nullopt, 1), loaded("C", 10, std::nullopt, 1)});

    // C's file fails and the warning is dismissed; the file is mended, then fails again the same way: a new
    // failure, shown again.
    EXPECT_EQ(loadOn(1, {loaded("A", 110, 100, 2), unread("C", 10, 1)}, badC).count("C"), 1u);
    dismiss("C");
    EXPECT_EQ(loadOn(2, {loaded("A", 120, 110, 3), unread("C", 10, 1)}, badC), Shown{});
    EXPECT_EQ(loadOn(3, {loaded("A", 130, 120, 4), loaded("C", 20, 10, 4)}), Shown{});
    EXPECT_EQ(loadOn(4, {loaded("A", 140, 130, 5), unread("C", 20, 4)}, badC),
              (Shown{{"C", "файл не прочитан: '1x' is not a valid integer value"}}));

    // A's counter falls, then its file fails for a load: the failure shows, and the fall comes back after it,
    // as it was never dismissed.
    EXPECT_EQ(loadOn(5, {loaded("A", 30, 140, 6), loaded("C", 30, 20, 6)}),
              (Shown{{"A", "счётчик уменьшился: было 140, стало 30"}}));
    EXPECT_EQ(loadOn(6, {unread("A", 30, 6), loaded("C", 40, 30, 7)}, badA),
              (Shown{{"A", "файл не прочитан: '2y' is not a valid integer value"}}));
    EXPECT_EQ(loadOn(7, {loaded("A", 40, 30, 8), loaded("C", 50, 40, 8)}),
              (Shown{{"A", "счётчик уменьшился: было 140, стало 30"}}));
}

// A printer shows one warning at a time, whatever its counter did; the fall comes back once the jump is over.
TEST_F(WarningsTest, OnePrinterShowsOneWarningAtATime) {
    loadOn(0, {loaded("A", 100, std::nullopt, 1)});
    EXPECT_EQ(loadOn(1, {loaded("A", 30, 100, 2)}), (Shown{{"A", "счётчик уменьшился: было 100, стало 30"}}));
    EXPECT_EQ(loadOn(2, {loaded("A", 5000, 30, 3)}), (Shown{{"A", "скачок счётчика: 4970 стр. с прошлой загрузки"}}));
    EXPECT_EQ(last.size(), 1u);
    EXPECT_EQ(WarningBook(history).current().size(), 1u);
    EXPECT_EQ(loadOn(3, {loaded("A", 5010, 5000, 4)}), (Shown{{"A", "счётчик уменьшился: было 100, стало 30"}}));
}

// Printers deleted from the table are forgotten: no warning, no vanished file, no dismissal outlives them.
TEST_F(WarningsTest, ForgottenPrintersWarnOfNothing) {
    loadOn(0, {loaded("A", 100, std::nullopt, 1), loaded("B", 100, std::nullopt, 1), loaded("C", 5, std::nullopt, 1)});
    EXPECT_EQ(loadOn(1, {loaded("A", 30, 100, 2), loaded("B", 20, 100, 2)}),
              (Shown{{"A", "счётчик уменьшился: было 100, стало 30"},
                     {"B", "счётчик уменьшился: было 100, стало 20"},
                     {"C", "файл отчёта исчез"}}));
    WarningBook(history).forget({{"PC", "a"}, {"PC", "C"}}); // names matched as the grid matches them
    std::map<std::string, std::string> now;
    for (const PrinterWarning& w : WarningBook(history).current())
        now[w.printer] = w.text;
    EXPECT_EQ(now, (Shown{{"B", "счётчик уменьшился: было 100, стало 20"}}));
    // Loaded again after the deletion, A starts afresh and C, still without a file, is not missed.
    EXPECT_EQ(loadOn(2, {loaded("A", 40, std::nullopt, 3), loaded("B", 30, 20, 3)}),
              (Shown{{"B", "счётчик уменьшился: было 100, стало 20"}}));
    WarningBook(history).forgetAll();
    EXPECT_TRUE(WarningBook(history).current().empty());
    EXPECT_EQ(loadOn(3, {loaded("B", 40, 30, 4)}), Shown{});
}

// The list reads as the grid sorts names: "HP 9" before "HP 10", letter case ignored.
TEST_F(WarningsTest, ListedAsAPersonReadsThePrinterNames) {
    loadOn(0, {loaded("HP 10", 100, std::nullopt, 1), loaded("hp 9", 100, std::nullopt, 1),
               loaded("HP 9a", 100, std::nullopt, 1)});
    loadOn(1, {loaded("HP 10", 50, 100, 2), loaded("hp 9", 50, 100, 2), loaded("HP 9a", 50, 100, 2)});
    std::vector<std::string> order;
    for (const PrinterWarning& w : WarningBook(history).current())
        order.push_back(w.printer);
    EXPECT_EQ(order, (std::vector<std::string>{"hp 9", "HP 9a", "HP 10"}));
}

TEST(WarningLimits, FromSystemIniWithDefaults) {
    test::TempDir dir;
    struct Case {
        const char* ini;
        int days;
        std::int64_t pages;
    } cases[] = {
        {"", 7, 100000},
        {"[warnings]\r\nsilent_days=14\r\njump_pages=5000\r\n", 14, 5000},
        {"[WARNINGS]\r\nsilent_days= 3 \r\n", 3, 100000},
        {"[warnings]\r\nsilent_days=0\r\njump_pages=lots\r\n", 7, 100000},
        {"[warnings]\r\nsilent_days=-2\r\njump_pages=99999999999\r\n", 7, 100000},
    };
    for (const auto& c : cases) {
        dir.write("system.ini", c.ini);
        WarningLimits limits = WarningLimits::fromSystemIni(dir / "system.ini");
        EXPECT_EQ(limits.silentDays, c.days) << c.ini;
        EXPECT_EQ(limits.jumpPages, c.pages) << c.ini;
    }
    EXPECT_EQ(WarningLimits::fromSystemIni(dir / "missing.ini").silentDays, 7);
}

} // namespace
} // namespace pt::history
