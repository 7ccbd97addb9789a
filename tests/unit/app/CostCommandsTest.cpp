// --department, --price, --stats --by department and --report month, run as an administrator runs them, with the
// files read back by Python's csv module and openpyxl.

#include "app/CommandLine.h"
#include "app/Commands.h"
#include "history/HistoryStore.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

using namespace std::chrono_literals;
using pt::test::TempDir;
namespace h = pt::history;

namespace {

pt::test::RunResult run(const TempDir& home, std::vector<std::string> args, const char* when = nullptr) {
    args.insert(args.begin(), {"--home", home.path().string()});
    if (!when)
        return pt::test::runProgram(PT_PROGRAM, args, 30s, {"LC_ALL=C"});
    // The day a price is set on is the day it applies from: the program runs on that day.
    args.insert(args.begin(), {when, PT_PROGRAM});
    return pt::test::runProgram("/usr/bin/faketime", args, 30s, {"LC_ALL=C", "TZ=UTC"});
}

// The same command run in this process, as both programs run it.
pt::test::RunResult inProcess(const TempDir& home, std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path().string()});
    std::ostringstream out, err;
    const int exitCode = pt::runCommand(pt::CommandLine::parse(args), pt::CommandIo{out, err, PT_DAEMON});
    return {exitCode, out.str(), err.str()};
}

pt::test::RunResult python(const std::string& script, const std::vector<std::string>& files) {
    std::vector<std::string> args{"-c", script};
    args.insert(args.end(), files.begin(), files.end());
    return pt::test::runProgram("/usr/bin/python3", args, 30s);
}

TEST(CostCommandLine, ParsesDepartmentPriceAndReport) {
    using M = pt::CommandLine::Mode;
    struct Case {
        std::vector<std::string> args;
        M mode;
        std::string action;
        std::vector<std::string> actionArgs;
        bool error;
    } cases[] = {
        {{"--department", "set", "PC1", "Бухгалтерия"}, M::Department, "set", {"PC1", "Бухгалтерия"}, false},
        {{"--department", "clear", "PC1"}, M::Department, "clear", {"PC1"}, false},
        {{"--department", "list"}, M::Department, "list", {}, false},
        {{"--department", "set", "PC1"}, M::Department, "", {}, true},
        {{"--department", "move", "PC1"}, M::Department, "", {}, true},
        {{"--department"}, M::Department, "", {}, true},
        {{"--price", "set", "HP", "1.35"}, M::Price, "set", {"HP", "1.35"}, false},
        {{"--price", "set", "HP", "cartridge", "4500", "3000"},
         M::Price,
         "set",
         {"HP", "cartridge", "4500", "3000"},
         false},
        {{"--price", "set", "HP", "cartridge", "4500"}, M::Price, "", {}, true},
        {{"--price", "list", "--load"}, M::Price, "", {}, true},
        {{"--price", "clear", "HP"}, M::Price, "clear", {"HP"}, false},
        {{"--price", "list", "extra"}, M::Price, "", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto cl = pt::CommandLine::parse(c.args);
        EXPECT_EQ(!cl.error.empty(), c.error) << cl.error;
        if (c.error)
            continue;
        EXPECT_EQ(cl.mode, c.mode);
        EXPECT_EQ(cl.action, c.action);
        EXPECT_EQ(cl.actionArgs, c.actionArgs);
    }
    auto report = pt::CommandLine::parse({"--report", "month", "2026-12", "r.xlsx"});
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(report.reportMonth, "2026-12");
    EXPECT_EQ(report.reportFile, "r.xlsx");
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--report", "month", "2026-13", "r.csv"},
                                                {"--report", "year", "2026", "r.csv"},
                                                {"--report", "month", "2026-12"},
                                                {"--stats", "2026-12-01", "2026-12-31", "--by", "office"}})
        EXPECT_NE(pt::CommandLine::parse(bad).error, "") << testing::PrintToString(bad);
    EXPECT_EQ(pt::CommandLine::parse({"--stats", "2026-12-01", "2026-12-31", "--by", "department"}).error, "");
}

// February 2025 of three printers: PC1\HP (Бухгалтерия) at 1.35, then 1.40 from the 15th; PC2\Canon (no
// department) at a cartridge of 4500 roubles for 2800 pages from the 1st; SRV\Xerox (its own row in Отдел кадров)
// without a price.
class CostCommands : public ::testing::Test {
protected:
    void SetUp() override {
        h::LocalSeconds clock = 0;
        h::HistoryStore history(h::HistoryStore::fileIn(home.path()), h::HistoryClock{[&clock] { return clock; }});
        for (h::Day d = *h::parseIsoDay("2025-01-25"); d <= *h::parseIsoDay("2025-03-05"); ++d) {
            clock = d * h::kSecondsPerDay + 10 * 3600;
            const int n = static_cast<int>(d % 31);
            history.appendLoad({{"PC1", "HP", 0, 10 + n}, {"PC2", "Canon", 0, 7}, {"SRV", "Xerox", 0, 100}});
            const h::Date date = h::dateOf(d);
            if (date.month == 2) {
                hpPages[date.day] = 10 + n;
                februaryPages += 10 + n + 7 + 100;
            }
            if (date.month == 2 && date.day == 10) {
                history.appendEvent(h::HistoryEvent::Replacement, "PC1", "HP", 1);
                history.appendEvent(h::HistoryEvent::Replacement, "SRV", "Xerox", 1);
            }
        }
    }

    // Worked out here: HP's pages at each day's price, Canon's 28 x 7 pages at 4500 / 2800.
    std::int64_t hpCost() const {
        std::int64_t kopecks = 0;
        for (const auto& [day, pages] : hpPages)
            kopecks += pages * (day < 15 ? 135 : 140);
        return kopecks;
    }
    static constexpr std::int64_t kCanonCost = 31500; // 196 * 450000 / 2800 = 31500 exactly

    TempDir home;
    TempDir out;
    std::map<int, std::int64_t> hpPages;
    std::int64_t februaryPages = 0;
};

std::string roubles(std::int64_t kopecks, char separator = '.') {
    char cents[4];
    std::snprintf(cents, sizeof cents, "%02d", static_cast<int>(kopecks % 100));
    return std::to_string(kopecks / 100) + separator + cents;
}

TEST_F(CostCommands, DepartmentsPricesStatisticsAndTheMonthlyReportInEachFormat) {
    for (const auto& [args, when] : std::vector<std::pair<std::vector<std::string>, const char*>>{
             {{"--department", "set", "PC1", "Бухгалтерия"}, nullptr},
             {{"--department", "set", "SRV\\Xerox", "Отдел кадров"}, nullptr},
             {{"--department", "set", "PC9", "Склад"}, nullptr},
             {{"--department", "clear", "PC9"}, nullptr},
             {{"--price", "set", "HP", "1.35"}, "2025-01-31 08:00:00"},
             {{"--price", "set", "hp", "1,40"}, "2025-02-15 08:00:00"},
             {{"--price", "set", "Canon", "cartridge", "4500", "2800"}, "2025-02-01 08:00:00"},
         }) {
        auto r = run(home, args, when);
        ASSERT_EQ(r.exitCode, 0) << testing::PrintToString(args) << r.err;
        EXPECT_EQ(r.out, "");
    }
    auto list = run(home, {"--department", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, "PC1\tБухгалтерия\nSRV\\Xerox\tОтдел кадров\n");
    auto prices = run(home, {"--price", "list"});
    ASSERT_EQ(prices.exitCode, 0) << prices.err;
    EXPECT_EQ(prices.out, "Canon\t2025-02-01\t1.61\tcartridge 4500.00 2800\n"
                          "HP\t2025-01-31\t1.35\n"
                          "HP\t2025-02-15\t1.40\n");

    const std::int64_t hp = hpCost();
    std::int64_t hpFebruary = 0;
    for (const auto& [day, pages] : hpPages)
        hpFebruary += pages;
    auto stats = run(home, {"--stats", "2025-02-01", "2025-02-28", "--by", "department"});
    ASSERT_EQ(stats.exitCode, 0) << stats.err;
    EXPECT_EQ(stats.out, "Отдел\tСтраниц\tСтоимость, ₽\n"
                         "Отдел кадров\t2800\t\n"
                         "Бухгалтерия\t" +
                             std::to_string(hpFebruary) + "\t" + roubles(hp) + "\n" + "без отдела\t196\t" +
                             roubles(kCanonCost) + "\n" + "Итого\t" + std::to_string(februaryPages) + "\t" +
                             roubles(hp + kCanonCost) + "\n" + "без цены: 2800 стр.\n");

    // The report in three formats, each read back by what an accountant's tools use.
    const auto csv = out / "февраль.csv", html = out / "february.html", xlsx = out / "february.xlsx";
    for (const auto& file : {csv, html, xlsx}) {
        auto r = run(home, {"--report", "month", "2025-02", file.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    auto csvRead = python("import csv,sys\n"
                          "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                          "    for row in csv.reader(f, delimiter=';'):\n"
                          "        print('|'.join(row))\n",
                          {csv.string()});
    ASSERT_EQ(csvRead.exitCode, 0) << csvRead.err;
    const std::string total = std::to_string(februaryPages) + "|" + roubles(hp + kCanonCost, ',') + "|2";
    EXPECT_EQ(csvRead.out, "Отделы\n"
                           "Отдел|Страниц|Стоимость, ₽|Заменено картриджей\n"
                           "Бухгалтерия|" +
                               std::to_string(hpFebruary) + "|" + roubles(hp, ',') + "|1\n" +
                               "Отдел кадров|2800||1\n"
                               "без отдела|196|" +
                               roubles(kCanonCost, ',') + "|0\n" + "Итого|" + total + "\n" +
                               "без цены: 2800 стр.\n"
                               "\n"
                               "Компьютеры\n"
                               "Отдел|Компьютер|Страниц|Стоимость, ₽|Заменено "
                               "картриджей\n"
                               "Бухгалтерия|PC1|" +
                               std::to_string(hpFebruary) + "|" + roubles(hp, ',') + "|1\n" +
                               "Отдел кадров|SRV|2800||1\n"
                               "без отдела|PC2|196|" +
                               roubles(kCanonCost, ',') + "|0\n" + "Итого||" + total + "\n" +
                               "без цены: 2800 стр.\n"
                               "\n"
                               "Принтеры\n"
                               "Отдел|Компьютер|Принтер|Страниц|Стоимость, ₽|Заменено "
                               "картриджей\n"
                               "Бухгалтерия|PC1|HP|" +
                               std::to_string(hpFebruary) + "|" + roubles(hp, ',') + "|1\n" +
                               "Отдел кадров|SRV|Xerox|2800||1\n"
                               "без отдела|PC2|Canon|196|" +
                               roubles(kCanonCost, ',') + "|0\n" + "Итого|||" + total + "\n" + "без цены: 2800 стр.\n");

    auto xlsxRead = python("import openpyxl,sys\n"
                           "wb = openpyxl.load_workbook(sys.argv[1])\n"
                           "for ws in wb:\n"
                           "    print(ws.title, ws.freeze_panes, ws.column_dimensions['A'].width > 10)\n"
                           "    for row in ws.iter_rows():\n"
                           "        print('|'.join('' if c.value is None else repr(c.value) + ('₽' if '₽' in "
                           "c.number_format else '') for c in row))\n",
                           {xlsx.string()});
    ASSERT_EQ(xlsxRead.exitCode, 0) << xlsxRead.err;
    // Money is a number in the rouble format: openpyxl gives the float nearest to the kopecks (a whole amount as
    // an integer).
    auto money = [](std::int64_t kopecks) {
        std::string text = roubles(kopecks);
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
        return text + "₽";
    };
    EXPECT_NE(xlsxRead.out.find("Отделы A2 True\n'Отдел'|'Страниц'|'Стоимость, ₽'|'Заменено "
                                "картриджей'\n"
                                "'Бухгалтерия'|" +
                                std::to_string(hpFebruary) + "|" + money(hp) + "|1\n"),
              std::string::npos)
        << xlsxRead.out;
    EXPECT_NE(xlsxRead.out.find("'Итого'|||" + std::to_string(februaryPages) + "|" + money(hp + kCanonCost) +
                                "|2\n'без цены: 2800 стр.'|||||\n"),
              std::string::npos)
        << xlsxRead.out;
    EXPECT_NE(xlsxRead.out.find("'без отдела'|'PC2'|'Canon'|196|" + money(kCanonCost) + "|0\n"), std::string::npos);
    EXPECT_NE(xlsxRead.out.find("Компьютеры A2 True\n"), std::string::npos);

    const std::string page = out.read(html.filename());
    EXPECT_NE(page.find("@page { size: A4 portrait;"), std::string::npos);
    EXPECT_NE(page.find("<h1>Отчёт о печати за февраль 2025 г.</h1>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"n\">" + roubles(hp + kCanonCost, ',') + " ₽</td>"), std::string::npos) << page;
}

TEST_F(CostCommands, WrongValuesAreRefusedWithTheReasonAndChangeNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--price", "set", "HP", "1.355"}, "цена \"1.355\" не понятна"},
        {{"--price", "set", "HP", "cartridge", "4500", "0"}, "ресурс картриджа \"0\""},
        {{"--price", "set", "HP", "cartridge", "-4500", "3000"}, "цена \"-4500\" не понятна"},
        {{"--department", "set", "PC1", "  "}, "Не задано имя отдела"},
        {{"--report", "month", "2025-02", (out / "r.pdf").string()}, ".xlsx, .html или .csv"},
        {{"--report", "month", "2025-02", (out / "missing" / "r.xlsx").string()}, "Cannot create file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto r = inProcess(home, c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The daemon has the same modes.
    for (const char* mode : {"--price", "--department"}) {
        auto r = pt::test::runProgram(PT_DAEMON, {"--home", home.path().string(), mode, "list"}, 30s);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(out / "missing"));
}

} // namespace
