// pagetally-server --export and --export-journal, run as a script would run them.

#include "app/CommandLine.h"
#include "reports/CsvWriter.h"
#include "reports/PageBuilder.h"
#include "store/PrinterStore.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;
using pt::test::TempDir;

namespace {

pt::test::RunResult run(const TempDir& home, std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path().string()});
    return pt::test::runProgram(PT_PROGRAM, args, 30s, {"LC_ALL=C"});
}

TEST(ExportCommand, ParsesFormatAndFile) {
    using M = pt::CommandLine::Mode;
    struct Case {
        std::vector<std::string> args;
        M mode;
        std::string format, file;
        bool error;
    } cases[] = {
        {{"--export", "html", "out.html"}, M::Export, "html", "out.html", false},
        {{"--home", "h", "--export-journal", "csv", "j.csv"}, M::ExportJournal, "csv", "j.csv", false},
        {{"--export", "xlsx", "out.xlsx"}, M::Export, "xlsx", "out.xlsx", false},
        {{"--export", "pdf", "out.pdf"}, M::Export, "", "", true},
        {{"--export", "html"}, M::Export, "", "", true},
        {{"--export", "csv", ""}, M::Export, "", "", true},
        {{"--export"}, M::Export, "", "", true},
        {{"--export", "csv", "a.csv", "--load"}, M::Load, "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto cl = pt::CommandLine::parse(c.args);
        EXPECT_EQ(!cl.error.empty(), c.error) << cl.error;
        if (c.error)
            continue;
        EXPECT_EQ(cl.mode, c.mode);
        EXPECT_EQ(cl.exportFormat, c.format);
        EXPECT_EQ(cl.exportFile, c.file);
    }
}

class ExportCommandRun : public ::testing::Test {
protected:
    TempDir home;
    TempDir out;
    const std::vector<pt::Row> printers = {
        {"1", "BUH-01", "HP <LaserJet>", "12.12.2026", "1500", "20", "300", "2", ""},
        {"2", "склад", "Canon; MF", "11.12.2026", "40", "0", "40", "0", "01.12.2026"},
    };
    const std::vector<pt::Row> journal = {
        {"1", "BUH-01", "HP <LaserJet>", "10.12.2026", "1480", "0", "0", "2", "10.12.2026"}};

    void SetUp() override {
        pt::PrinterStore store(home.path());
        store.openPrinterTable();
        store.openJournal();
        // Appended out of key order: the export follows "№".
        store.printers().append(printers[1]);
        store.printers().append(printers[0]);
        store.journal().append(journal[0]);
    }
};

TEST_F(ExportCommandRun, WritesEachTableInEachFormatWithTheSharedBuilders) {
    struct Case {
        const char* option;
        const char* format;
        std::string expected;
    };
    const Case cases[] = {
        {"--export", "html", pt::reports::buildPage(printers)},
        {"--export", "csv", pt::reports::buildCsv(printers)},
        {"--export-journal", "html", pt::reports::buildPage(journal)},
        {"--export-journal", "csv", pt::reports::buildCsv(journal)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.format);
        auto file = out / (std::string(c.option).substr(2) + "." + c.format);
        auto r = run(home, {c.option, c.format, file.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(out.read(file.filename()), c.expected);
    }
    EXPECT_NE(out.read("export.html").find("<th>HP &lt;LaserJet&gt;</th>"), std::string::npos);
    EXPECT_NE(out.read("export.csv").find("\"Canon; MF\""), std::string::npos);
}

TEST_F(ExportCommandRun, ExcelWorkbooksHoldCountsAsNumbersAndDatesAsDates) {
    const auto printersFile = out / "printers.xlsx";
    const auto journalFile = out / "journal.xlsx";
    auto r = run(home, {"--export", "xlsx", printersFile.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run(home, {"--export-journal", "xlsx", journalFile.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto read = pt::test::runProgram("/usr/bin/python3",
                                     {"-c",
                                      "import openpyxl,sys\n"
                                      "for name in sys.argv[1:]:\n"
                                      "    wb = openpyxl.load_workbook(name)\n"
                                      "    ws = wb.active\n"
                                      "    print(ws.title, ws.freeze_panes)\n"
                                      "    for row in ws.iter_rows(values_only=True):\n"
                                      "        print(repr(row))\n",
                                      printersFile.string(), journalFile.string()},
                                     30s);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out,
              "Принтеры A2\n"
              "('№', 'Имя компьютера', 'Имя принтера', 'Дата обновления', 'общий счет.', "
              "'Счет. с посл. пров.', 'Счет. после зам. картр.', 'Кол-во картр.', 'Дата зам. картр.')\n"
              "(1, 'BUH-01', 'HP <LaserJet>', datetime.datetime(2026, 12, 12, 0, 0), 1500, 20, 300, 2, None)\n"
              "(2, 'склад', 'Canon; MF', datetime.datetime(2026, 12, 11, 0, 0), 40, 0, 40, 0, "
              "datetime.datetime(2026, 12, 1, 0, 0))\n"
              "Журнал A2\n"
              "('№', 'Имя компьютера', 'Имя принтера', 'Дата обновления', 'общий счет.', "
              "'Счет. с посл. пров.', 'Счет. после зам. картр.', 'Кол-во картр.', 'Дата зам. картр.')\n"
              "(1, 'BUH-01', 'HP <LaserJet>', datetime.datetime(2026, 12, 10, 0, 0), 1480, 0, 0, 2, "
              "datetime.datetime(2026, 12, 10, 0, 0))\n");
}

TEST_F(ExportCommandRun, AFileThatCannotBeWrittenExitsOneWithTheMessage) {
    auto file = out / "none" / "x.html";
    auto r = run(home, {"--export", "html", file.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Cannot create file \"" + file.string() + "\". No such file or directory"), std::string::npos)
        << r.err;
}

TEST(ExportCommandEmpty, AnEmptyFolderGivesTheHeaderOnly) {
    TempDir home;
    auto file = home / "p.csv";
    auto r = run(home, {"--export", "csv", file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(home.read("p.csv"), pt::reports::buildCsv({}));
}

} // namespace
