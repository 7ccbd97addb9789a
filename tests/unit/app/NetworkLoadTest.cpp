// Network printers through the program's load and its command line: polled before the load, their counts through
// the same stages as report files (pages since the previous load, since the replacement, the history), their rows
// kept when they fall silent and "нет ответа" after silent_days; --snmp-poll and --snmp-discover as a user runs
// them. The printers are snmpsimd agents serving the walks of tests/data/snmp.

#include "app/Startup.h"
#include "common/LocaleFormat.h"
#include "history/Statistics.h"
#include "support/ChildProcess.h"
#include "support/SnmpSimulator.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace std::chrono_literals;
using pt::test::SilentUdpPort;
using pt::test::SimulatedAgent;
using pt::test::SnmpSimulator;
using pt::test::TempDir;
namespace h = pt::history;

namespace {

std::string walk(const char* name) {
    std::ifstream in(std::string(PT_TEST_DATA) + "/snmp/" + name);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The laser printer's walk with another lifetime count.
std::string laserCounting(int pages) {
    // The pipes are escaped because a bare "|" means alternation in a regex, so only the literal
    // text "|65|48213" is matched; laserCounting(48363) writes "|65|48363", which is 150 more
    // pages than the stock walk.
    return std::regex_replace(walk("laser-mono.snmprec"), std::regex("\\|65\\|48213"), "|65|" + std::to_string(pages));
}

// Each test gets one ServerCore over a TempDir, driven by a clock the test sets, so a load's day
// and hour come from the test and not from the wall clock.
class NetworkLoadTest : public ::testing::Test {
protected:
    // The settings file and the report file must be written before the core is built, because
    // loadSettings reads them; PC1\HP with 1000 is a report-file printer counted beside the
    // network ones. With retries=0, a printer that never answers costs one 2000 ms timeout.
    void start(const std::string& printers) {
        // A default format is set first so that no earlier test's format changes the texts these
        // tests compare.
        pt::LocaleFormat::setCurrent(pt::LocaleFormat{});
        home.write("data/PC1/HP.txt", "1000\r\n");
        home.write("system.ini", "[bd]\r\nadress_t=" + (home / "data").string() + "\r\n[snmp]\r\nprinters=" + printers +
                                     "\r\ntimeout_ms=2000\r\nretries=0\r\n");
        // The clock lambda reads the member on every call, so each later assignment in loadOn
        // moves the core's time.
        core = std::make_unique<pt::ServerCore>(home.path(), pt::ServerCore::Ftp::Off,
                                                h::HistoryClock{[this] { return clock; }});
        pt::StartupView view;
        core->runStartup(view);
        core->loadSettings();
    }
    pt::LoadReport loadOn(const char* iso) {
        // Loads run at 09:00 of the given day: "2026-12-02" lands exactly 86400 s after
        // "2026-12-01". The string must parse, since the optional is dereferenced.
        clock = *h::parseIsoDay(iso) * h::kSecondsPerDay + 9 * 3600;
        return core->loadWhenFree();
    }
    // The row of a network printer: the nine fields.
    pt::Row row(const std::string& printer) {
        // Rows are matched on field 1 being "Сеть" and field 2 the printer's name or address;
        // field 4 holds the lifetime count, 5 the pages since the previous load and 6 the pages
        // since the replacement.
        for (const pt::Row& r : core->store().printers().rows())
            if (r[1] == "Сеть" && r[2] == printer)
                return r;
        // An empty Row means no such printer, which the never-answering check relies on.
        return {};
    }

    TempDir home;
    // This starts at 0 and is only meaningful once loadOn has set it.
    h::LocalSeconds clock = 0;
    std::unique_ptr<pt::ServerCore> core;
};

TEST_F(NetworkLoadTest, CountsGoThroughTheLoadsStagesAndSilencePassesIntoNoAnswer) {
    // The laser's walk lives in the temp folder, so it can be rewritten between agent runs; the
    // other two walks are named and served from the test data.
    const std::string counting = (home / "walks/laser.snmprec").string();
    home.write("walks/laser.snmprec", laserCounting(48213));
    auto agents = std::make_unique<SnmpSimulator>(
        std::vector<SimulatedAgent>{{counting}, {"no-counter.snmprec"}, {"cyrillic.snmprec"}});
    ASSERT_TRUE(agents->ready()) << agents->errors();
    const auto a = agents->agents();
    // This is a UDP port on which nothing answers: the fourth configured printer times out on
    // every poll.
    SilentUdpPort never;
    // The list is comma-separated in agent order, ending with the silent port.
    start(a[0].address() + "," + a[1].address() + "," + a[2].address() + ",127.0.0.1:" + std::to_string(never.port()));

    pt::LoadReport first = loadOn("2026-12-01");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // The silent printer gets no row, so it is not counted.
    EXPECT_NE(first.out.find("Сколько принтеров в базе: 4"), std::string::npos) << first.out; // HP and three
    EXPECT_EQ(row("laser-mono")[4], "48213");
    EXPECT_EQ(row("laser-mono")[5], "0");
    EXPECT_EQ(row(a[1].address())[4], ""); // no lifetime counter: the row stands with no count
    EXPECT_EQ(row("Принтер-бух")[4], "5120");
    EXPECT_TRUE(row("127.0.0.1:" + std::to_string(never.port())).empty()); // never answered: no row
    // The Cyrillic printer's walk reports low black toner, and the load writes that warning to
    // err.
    EXPECT_NE(first.err.find("Сеть\\Принтер-бух: мало тонера: Чёрный 8 %"), std::string::npos) << first.err;

    // The laser printed 150 pages: the same stages as a report file count them.
    agents.reset();
    home.write("walks/laser.snmprec", laserCounting(48363));
    agents = std::make_unique<SnmpSimulator>(std::vector<SimulatedAgent>{{counting, "127.0.0.1", a[0].port},
                                                                         {"no-counter.snmprec", "127.0.0.1", a[1].port},
                                                                         {"cyrillic.snmprec", "127.0.0.1", a[2].port}});
    ASSERT_TRUE(agents->ready()) << agents->errors();
    pt::LoadReport second = loadOn("2026-12-02");
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(row("laser-mono")[4], "48363");
    // With no replacement recorded, pages since the replacement equal pages since the first load:
    // 48363 - 48213 = 150 in both fields.
    EXPECT_EQ(row("laser-mono")[5], "150");
    EXPECT_EQ(row("laser-mono")[6], "150");
    const h::Period period{*h::parseIsoDay("2026-12-01"), *h::parseIsoDay("2026-12-02")};
    const h::Statistics s = h::queryStatistics(core->history(), period, h::Grouping::Printer);
    // The flag makes the test fail when no laser row exists, not only when its pages are wrong.
    bool laser = false;
    for (const auto& r : s.rows)
        if (r.name == "Сеть\\laser-mono") {
            laser = true;
            EXPECT_EQ(r.pages, 150);
        }
    EXPECT_TRUE(laser);

    // Every printer falls silent: the rows keep their values; after silent_days (7) they say so.
    agents.reset();
    // On 12-05, three days after the last answer, the rows keep their counts, and field 5 falls to
    // 0 because no new pages were counted.
    ASSERT_EQ(loadOn("2026-12-05").exitCode, 0);
    EXPECT_EQ(row("laser-mono")[4], "48363");
    EXPECT_EQ(row("laser-mono")[5], "0");
    EXPECT_EQ(row("Принтер-бух")[4], "5120");
    EXPECT_EQ(row(a[1].address())[4], "");
    for (const auto& w : core->warnings())
        EXPECT_EQ(w.computer, "PC1") << w.line(); // not yet silent long enough; stale toner warns of nothing

    // 12-10 is eight days after 12-02, the last answer, which is more than silent_days 7, so each
    // printer that ever had a row reports "нет ответа 8 дн.". The printer that never answered has
    // no row and no such line.
    pt::LoadReport late = loadOn("2026-12-10");
    ASSERT_EQ(late.exitCode, 0) << late.err;
    EXPECT_NE(late.err.find("Сеть\\laser-mono: нет ответа 8 дн."), std::string::npos) << late.err;
    EXPECT_NE(late.err.find("Сеть\\Принтер-бух: нет ответа 8 дн."), std::string::npos) << late.err;
    EXPECT_NE(late.err.find("Сеть\\" + a[1].address() + ": нет ответа 8 дн."), std::string::npos) << late.err;
    // Silence does not clear the stored count.
    EXPECT_EQ(row("laser-mono")[4], "48363");
}

std::string program() {
    return PT_PROGRAM;
}

TEST(SnmpCommandTest, PollPrintsALinePerPrinterAndFailsWhenOneIsSilent) {
    // The three walks give three kinds of output line: a colour MFP with many supplies, a printer
    // whose supplies say only "есть", and one with no lifetime counter.
    SnmpSimulator agents({{"mfp-colour.snmprec"}, {"some-remaining.snmprec"}, {"no-counter.snmprec"}});
    ASSERT_TRUE(agents.ready()) << agents.errors();
    const auto& a = agents.agents();
    SilentUdpPort never;
    TempDir home;
    const std::string list = a[0].address() + "," + a[1].address() + "," + a[2].address();
    home.write("system.ini", "[snmp]\r\nprinters=" + list + "\r\ntimeout_ms=2000\r\nretries=0\r\n");
    auto r = pt::test::runProgram(program(), {"--home", home.path().string(), "--snmp-poll"}, 30s);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // There is one tab-separated line per printer, in list order; the supplies are joined by "; ".
    // A value the printer lacks (here the third printer's name and count) stays as an empty field
    // between tabs.
    EXPECT_EQ(r.out, a[0].address() +
                         "\tmfp-colour\tXerox WorkCentre 6515\tXRX-6515-0042\t120345\tзамятие\tCyan Toner 80 %; "
                         "Magenta Toner 5 %; Yellow Toner 50 %; Black Toner 50 %; Cyan Drum нет данных; Magenta Drum "
                         "нет данных; Yellow Drum нет данных; Black Drum 50 %; Waste Toner Box есть\n" +
                         a[1].address() +
                         "\tbrother-some\tBrother HL-L2350DW\tE78123K9N\t777\tготов\tToner Cartridge есть; Drum Unit "
                         "есть\n" +
                         a[2].address() + "\t\tKyocera ECOSYS P2040dn\tVCF9Z12345\t\tпечатает\tToner 69 %\n");

    home.write("system.ini", "[snmp]\r\nprinters=" + list + ",127.0.0.1:" + std::to_string(never.port()) +
                                 "\r\ntimeout_ms=2000\r\nretries=0\r\n");
    r = pt::test::runProgram(program(), {"--home", home.path().string(), "--snmp-poll"}, 30s);
    // A single silent printer makes the exit code 1, while the printers that answered still print
    // their lines.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("127.0.0.1:" + std::to_string(never.port()) + "\t\t\t\t\tнет ответа\t\n"), std::string::npos)
        << r.out;

    // No printers configured, or settings that cannot be read: a message and 1.
    home.write("system.ini", "[snmp]\r\n");
    r = pt::test::runProgram(program(), {"--home", home.path().string(), "--snmp-poll"}, 30s);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("сетевые принтеры не заданы"), std::string::npos) << r.err;
    home.write("system.ini", "[snmp]\r\nprinters=10.0.0.9-10.0.0.1\r\n");
    r = pt::test::runProgram(program(), {"--home", home.path().string(), "--snmp-poll"}, 30s);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("[snmp] printers"), std::string::npos) << r.err;
}

TEST(SnmpCommandTest, DiscoverListsPrintersOfARangeAndAddsThem) {
    // Three addresses of 127.0.1.0/29 answer on one port; the other three hosts never do.
    const int port = [] {
        SilentUdpPort p;
        return p.port();
    }();
    SnmpSimulator agents({{"laser-mono.snmprec", "127.0.1.2", port},
                          {"cyrillic.snmprec", "127.0.1.3", port},
                          {"some-remaining.snmprec", "127.0.1.5", port}});
    ASSERT_TRUE(agents.ready()) << agents.errors();
    TempDir home;
    home.write("system.ini",
               "[snmp]\r\nprinters=127.0.1.2:" + std::to_string(port) + "\r\ntimeout_ms=2000\r\nretries=0\r\n");
    const std::string range = "127.0.1.0/29:" + std::to_string(port);
    auto r = pt::test::runProgram(program(), {"--home", home.path().string(), "--snmp-discover", range, "--add"}, 30s);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string p = ":" + std::to_string(port);
    // Discovery prints five fields per answering printer, in address order; no status or supplies
    // are printed.
    EXPECT_EQ(r.out, "127.0.1.2" + p + "\tlaser-mono\tHP LaserJet Pro M404dn\tPHBQA12345\t48213\n" + "127.0.1.3" + p +
                         "\tПринтер-бух\tКэнон i-SENSYS LBP6030\tKNX01234\t5120\n" + "127.0.1.5" + p +
                         "\tbrother-some\tBrother HL-L2350DW\tE78123K9N\t777\n");
    EXPECT_NE(r.err.find("найдено принтеров: 3"), std::string::npos) << r.err;
    // The already-listed address keeps its place, and only the two new ones are appended.
    EXPECT_NE(home.read("system.ini").find("printers=127.0.1.2" + p + ",127.0.1.3" + p + ",127.0.1.5" + p + "\r\n"),
              std::string::npos)
        << home.read("system.ini");
}

} // namespace
