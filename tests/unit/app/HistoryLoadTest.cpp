// Loads appended to the history by the program's own load, and --stats over that history.

#include "app/Startup.h"
#include "common/Error.h"
#include "common/LocaleFormat.h"
#include "history/Statistics.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using pt::test::TempDir;
namespace fs = std::filesystem;
namespace h = pt::history;

namespace {

class HistoryLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        pt::LocaleFormat f;
        pt::LocaleFormat::setCurrent(f);
        home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n");
        core = std::make_unique<pt::ServerCore>(home.path(), pt::ServerCore::Ftp::Off,
                                                h::HistoryClock{[this] { return clock; }});
        pt::StartupView view;
        core->runStartup(view);
        core->loadSettings();
    }
    pt::PassResult loadOn(const char* iso) {
        clock = *h::parseIsoDay(iso) * h::kSecondsPerDay + 9 * 3600;
        return core->runLoad(nullptr);
    }

    TempDir home;
    h::LocalSeconds clock = 0;
    std::unique_ptr<pt::ServerCore> core;
};

// Loads and replacements at hours of the same days: the cartridge figures split each day's pages at the
// replacement, load by load, so they give what the grid counts since the replacement.
TEST_F(HistoryLoadTest, CartridgeFiguresAgreeWithTheGridToThePage) {
    auto at = [this](const char* iso, int hour) { clock = *h::parseIsoDay(iso) * h::kSecondsPerDay + hour * 3600; };
    auto loadAt = [&](const char* iso, int hour, const char* total) {
        home.write("data/PC1/Kyocera.txt", std::string(total) + "\r\n");
        at(iso, hour);
        ASSERT_EQ(core->runLoad(nullptr).status, pt::PassStatus::Done);
    };
    const pt::PrinterId kyocera{"PC1", "Kyocera"};
    auto replaceAt = [&](const char* iso, int hour) {
        at(iso, hour);
        ASSERT_TRUE(core->records().replaceCartridge(kyocera).warning.empty());
    };
    loadAt("2026-12-01", 9, "1000");
    loadAt("2026-12-01", 12, "1100"); // 100 on the first cartridge
    replaceAt("2026-12-01", 13); // the afternoon's pages go to the new one
    loadAt("2026-12-01", 17, "1150");  // 50
    loadAt("2026-12-02", 9, "1400");   // 250
    replaceAt("2026-12-02", 10);       // a replacement taken back at once changes nothing
    ASSERT_TRUE(core->records().undoReplacement(kyocera).warning.empty());
    loadAt("2026-12-02", 15, "1500");  // 100
    replaceAt("2026-12-02", 16);
    loadAt("2026-12-02", 18, "1530");  // 30 on the third cartridge
    const pt::Row row = *core->records().findRow(kyocera);
    ASSERT_EQ(row[static_cast<std::size_t>(pt::PrinterColumn::PagesSinceReplacement)], "30");

    // The journal dates its records by the system's calendar, not the test's clock: the history's events alone.
    const auto figures = h::cartridgeFigures(core->history(), {}, *h::parseIsoDay("2026-12-02"));
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_EQ(figures[0].replacements, 2);
    EXPECT_EQ(figures[0].currentPages, 30);
    EXPECT_EQ(figures[0].pagesPerCartridge, (std::vector<std::int64_t>{50 + 250 + 100}));
}

TEST_F(HistoryLoadTest, FiveLoadsADayApartAddUpAsTheLoadCountsThem) {
    struct Day {
        const char* date;
        const char* hp;
        const char* canon;
    } days[] = {
        {"2026-12-01", "1000", "500"}, {"2026-12-02", "1100", "520"},
        {"2026-12-03", "1250", "520"}, {"2026-12-04", "300", "600"}, // the HP counter fell: the load counts no pages
        {"2026-12-05", "450", "640"},
    };
    for (const Day& d : days) {
        home.write("data/PC1/HP.txt", std::string(d.hp) + "\r\n");
        home.write("data/PC2/Canon.txt", std::string(d.canon) + "\r\n");
        ASSERT_EQ(loadOn(d.date).status, pt::PassStatus::Done);
    }
    const h::Period period{*h::parseIsoDay("2026-12-01"), *h::parseIsoDay("2026-12-05")};
    h::Statistics s = h::queryStatistics(core->history(), period, h::Grouping::Printer);
    ASSERT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(s.rows[0].name, "PC1\\HP");
    EXPECT_EQ(s.rows[0].pages, 400); // 100 + 150 + 0 + 150: the fall takes nothing off
    EXPECT_EQ(s.rows[1].name, "PC2\\Canon");
    EXPECT_EQ(s.rows[1].pages, 140); // 20 + 0 + 80 + 40
    EXPECT_EQ(s.total, 540);
    ASSERT_EQ(s.bars.stacks.size(), 2u);
    EXPECT_EQ(s.bars.stacks[0], (std::vector<std::int64_t>{0, 100, 150, 0, 150}));

    // The same table from the command line, and a day of it.
    auto r = pt::test::runProgram(
        PT_PROGRAM, {"--home", home.path().string(), "--stats", "2026-12-02", "2026-12-03", "--by", "computer"}, 30s);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Компьютер\tСтраниц\nPC1\t250\nPC2\t20\nИтого\t270\n");
    auto bad =
        pt::test::runProgram(PT_PROGRAM, {"--home", home.path().string(), "--stats", "2026-12-32", "2026-12-03"}, 30s);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("ГГГГ-ММ-ДД"), std::string::npos) << bad.err;
}

TEST_F(HistoryLoadTest, UnwritableHistoryFailsTheLoadWholeAndChangesNothing) {
    home.write("data/PC1/HP.txt", "1000\r\n");
    ASSERT_EQ(loadOn("2026-12-01").status, pt::PassStatus::Done);
    const std::string side = home.read("bdd/bd.ini");
    const auto rows = core->store().printers().rows();
    // Another program takes a table of the history away under the running one.
    ASSERT_EQ(std::system(("sqlite3 '" + (home / "bdd/history.db").string() + "' 'DROP TABLE daily_pages'").c_str()), 0);
    home.write("data/PC1/HP.txt", "1500\r\n");
    pt::PassResult r = loadOn("2026-12-02");
    EXPECT_EQ(r.status, pt::PassStatus::Failed);
    EXPECT_EQ(r.error.rfind(pt::ServerCore::kHistoryNotWritten, 0), 0u) << r.error;
    EXPECT_EQ(core->store().printers().rows(), rows);
    EXPECT_EQ(home.read("bdd/bd.ini"), side);
    // A cartridge replacement fails whole too.
    EXPECT_THROW(core->records().replaceCartridge({"PC1", "HP"}), pt::Error);
    EXPECT_EQ(core->store().printers().rows(), rows);
    EXPECT_EQ(core->store().journal().rowCount(), 0);
    EXPECT_EQ(home.read("bdd/bd.ini"), side);
}

TEST_F(HistoryLoadTest, CartridgeEventsAreRecorded) {
    home.write("data/PC1/HP.txt", "1000\r\n");
    ASSERT_EQ(loadOn("2026-12-01").status, pt::PassStatus::Done);
    clock = *h::parseIsoDay("2026-12-03") * h::kSecondsPerDay;
    EXPECT_EQ(core->records().replaceCartridge({"PC1", "HP"}).warning, "");
    EXPECT_EQ(core->records().replaceCartridge({"PC1", "HP"}).warning, "");
    EXPECT_EQ(core->records().undoReplacement({"PC1", "HP"}).warning, "");
    auto events = core->history().events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, h::HistoryEvent::Replacement);
    EXPECT_EQ(events[1].cartridges, 2);
    EXPECT_EQ(events[2].kind, h::HistoryEvent::Undo);
    EXPECT_EQ(events[2].cartridges, 1);
    EXPECT_EQ(events[2].printerId, events[0].printerId);
    EXPECT_EQ(h::dayOf(events[2].at), *h::parseIsoDay("2026-12-03"));
}

} // namespace

namespace {

TEST_F(HistoryLoadTest, WarningsOfTheLoadOnTheCommandLine) {
    home.write("data/PC1/HP.txt", "1000\r\n");
    home.write("data/PC2/Canon.txt", "500\r\n");
    ASSERT_EQ(loadOn("2026-12-01").status, pt::PassStatus::Done);
    EXPECT_TRUE(core->warnings().empty());
    home.write("data/PC1/HP.txt", "400\r\n");
    home.write("data/PC2/Canon.txt", "5O0\r\n"); // a letter O
    ASSERT_EQ(loadOn("2026-12-02").status, pt::PassStatus::Done);
    ASSERT_EQ(core->warnings().size(), 2u);
    EXPECT_EQ(core->warnings()[0].line(), "PC1\\HP: счётчик уменьшился: было 1000, стало 400");
    EXPECT_EQ(core->warnings()[1].line(), "PC2\\Canon: файл не прочитан: '5O0' is not a valid integer value");
    // The bad file's printer keeps its row and its pages in the figures.
    EXPECT_EQ(core->store().printers().rowCount(), 2);
    EXPECT_EQ(core->figures().text(pt::Figure::PrintedSheets), "900");
    core.reset(); // the program folder is free for the program

    auto listed = pt::test::runProgram(PT_PROGRAM, {"--home", home.path().string(), "--warnings"}, 30s);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, "PC1\\HP: счётчик уменьшился: было 1000, стало 400\n"
                          "PC2\\Canon: файл не прочитан: '5O0' is not a valid integer value\n");

    // --load: the figures on standard output, then each warning on standard error; the fall stays, the bad file
    // is read again and its warning gone.
    home.write("data/PC2/Canon.txt", "510\r\n");
    auto loadRun = pt::test::runProgram(PT_PROGRAM, {"--home", home.path().string(), "--load"}, 30s, {"LC_ALL=C"});
    ASSERT_EQ(loadRun.exitCode, 0) << loadRun.err;
    EXPECT_NE(loadRun.out.find("Сколько распечатано всего листов: 910\n"), std::string::npos) << loadRun.out;
    EXPECT_EQ(loadRun.err, "PC1\\HP: счётчик уменьшился: было 1000, стало 400\n");
}

} // namespace

namespace {

TEST_F(HistoryLoadTest, ALoadOverMidnightKeepsTheDateItBeganOn) {
    // The clock moves on a day at every reading: a load that read it more than once would split its date.
    const h::LocalSeconds start = *h::parseIsoDay("2026-03-07") * h::kSecondsPerDay + 23 * 3600 + 59 * 60 + 59;
    int readings = 0;
    core.reset();
    core = std::make_unique<pt::ServerCore>(home.path(), pt::ServerCore::Ftp::Off, h::HistoryClock{[&] {
                                                return start + h::kSecondsPerDay * readings++;
                                            }});
    pt::StartupView view;
    core->runStartup(view);
    core->loadSettings();
    home.write("data/PC1/HP.txt", "1000\r\n");
    readings = 0;
    ASSERT_EQ(core->runLoad(nullptr).status, pt::PassStatus::Done);
    EXPECT_EQ(core->store().printers().rows().front()[3], "07.03.2026");
    const h::Period period{*h::parseIsoDay("2026-03-07"), *h::parseIsoDay("2026-03-07")};
    const h::Statistics s = h::queryStatistics(core->history(), period, h::Grouping::Printer);
    ASSERT_EQ(s.rows.size(), 1u) << "the history's record is on the grid's day";
}

TEST_F(HistoryLoadTest, ALoadUnderAClockFarAheadDoesNotSilenceLaterWarnings) {
    home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n[warnings]\r\nsilent_days=7\r\n");
    home.write("data/PC1/HP.txt", "1000\r\n");
    ASSERT_EQ(loadOn("2036-06-01").status, pt::PassStatus::Done); // the clock was wrong for one run
    ASSERT_EQ(loadOn("2026-12-01").status, pt::PassStatus::Done);
    EXPECT_TRUE(core->warnings().empty());
    ASSERT_EQ(loadOn("2026-12-10").status, pt::PassStatus::Done);
    ASSERT_EQ(core->warnings().size(), 1u);
    EXPECT_EQ(core->warnings()[0].line(), "PC1\\HP: нет данных 9 дн.");
}

} // namespace
