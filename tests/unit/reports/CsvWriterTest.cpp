// The CSV export, read back by Python's csv module as a spreadsheet would read it.

#include "reports/CsvWriter.h"
#include "common/Error.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using pt::Row;

// The output starts with the mark bytes, then nine grid titles joined by semicolons. Every line
// ends in CR LF, so an empty last field leaves a trailing ';'.
TEST(CsvWriterTest, FileStartsWithTheMarkAndTheGridTitlesAndEndsLinesWithCrLf) {
    const std::string csv = pt::reports::buildCsv({{"1", "pc", "HP", "12.12.2026", "10", "1", "2", "0", ""}});
    EXPECT_EQ(csv, "\xEF\xBB\xBF№;Имя компьютера;Имя принтера;Дата обновления;общий счет.;Счет. с посл. пров.;"
                   "Счет. после зам. картр.;Кол-во картр.;Дата зам. картр.\r\n"
                   "1;pc;HP;12.12.2026;10;1;2;0;\r\n");
    // With no rows the output is the title line alone, so its first CR LF is also its last two
    // bytes.
    EXPECT_EQ(pt::reports::buildCsv({}).find("\r\n"), pt::reports::buildCsv({}).size() - 2);
}

// A ten-field row adds a Тонер title. The first row's empty tenth field shows up as the ";;" at
// its end.
TEST(CsvWriterTest, RowsOfNetworkPrintersBringTheTonerColumn) {
    const std::string csv = pt::reports::buildCsv({{"1", "pc", "HP", "12.12.2026", "10", "1", "2", "0", "", ""},
                                                   {"2", "Сеть", "mfp", "12.12.2026", "", "0", "0", "0", "", "Cyan 5 %"}});
    EXPECT_EQ(csv, "\xEF\xBB\xBF№;Имя компьютера;Имя принтера;Дата обновления;общий счет.;Счет. с посл. пров.;"
                   "Счет. после зам. картр.;Кол-во картр.;Дата зам. картр.;Тонер\r\n"
                   "1;pc;HP;12.12.2026;10;1;2;0;;\r\n"
                   "2;Сеть;mfp;12.12.2026;;0;0;0;;Cyan 5 %\r\n");
}

// The quote, semicolon and line break in these fields need quoting, and the backslash must pass
// through as it is. Python's csv reader is the judge, with utf-8-sig removing the leading mark.
TEST(CsvWriterTest, PythonCsvReadsBackEveryFieldUnchanged) {
    pt::test::TempDir dir;
    const std::vector<Row> rows = {
        {"1", "Бухгалтерия", "HP \"Laser\"; 1", "12.12.2026", "1500", "20", "300", "2", "01.12.2026"},
        {"2", "склад\\ПК-2", "multi\nline", "", "0", "-3", "0", "0", ""},
    };
    auto file = dir / "printers.csv";
    pt::reports::writeCsv(file, rows);
    auto run = pt::test::runProgram("/usr/bin/python3",
                                    {"-c",
                                     "import csv,sys\n"
                                     "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                     "    for row in csv.reader(f, delimiter=';'):\n"
                                     "        print(repr(row))\n",
                                     file.string()},
                                    30s);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "['№', 'Имя компьютера', 'Имя принтера', 'Дата обновления', 'общий счет.', "
                       "'Счет. с посл. пров.', 'Счет. после зам. картр.', 'Кол-во картр.', 'Дата зам. картр.']\n"
                       "['1', 'Бухгалтерия', 'HP \"Laser\"; 1', '12.12.2026', '1500', '20', '300', '2', "
                       "'01.12.2026']\n"
                       "['2', 'склад\\\\ПК-2', 'multi\\nline', '', '0', '-3', '0', '0', '']\n");
}

// The message quotes the path and then gives the system's reason, here a missing parent folder.
TEST(CsvWriterTest, AFileThatCannotBeWrittenSaysWhy) {
    pt::test::TempDir dir;
    auto file = dir / "no" / "x.csv";
    try {
        pt::reports::writeCsv(file, {});
        ADD_FAILURE() << "no error";
    } catch (const pt::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + file.string() + "\". No such file or directory");
    }
}

} // namespace
