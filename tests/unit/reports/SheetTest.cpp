// Typed sheets as text, CSV, a printable page and an Excel workbook.

#include "reports/Sheet.h"
#include "common/Error.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace pt::reports {
namespace {

// Money is held in hundredths, so 123456 reads 1234.56 and -5 reads -0.05, keeping its sign even
// though the whole part is zero. Dates are held as yyyymmdd and read dd.mm.yyyy. The separator
// argument changes only the money decimal.
TEST(SheetTest, CellsReadAsTheirKind) {
    struct Case {
        Cell cell;
        const char* point;
        const char* comma;
    } cases[] = {
        {Cell::empty(), "", ""},
        {Cell::of("=1+1"), "=1+1", "=1+1"},
        {Cell::count(-15), "-15", "-15"},
        {Cell::money(123456), "1234.56", "1234,56"},
        {Cell::money(5), "0.05", "0,05"},
        {Cell::money(-5), "-0.05", "-0,05"},
        {Cell::date(20261203), "03.12.2026", "03.12.2026"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cellText(c.cell), c.point);
        EXPECT_EQ(cellText(c.cell, ","), c.comma);
    }
}

// The sample mixes text with markup and a ';', text starting with '=', a default-constructed empty
// cell and a closing row.
Sheet sample() {
    Sheet s;
    s.name = "Лист";
    s.columns = {{"Имя", 20}, {"Страниц", 10}, {"Стоимость", 12}};
    s.rows = {{Cell::of("<b>a;b</b>"), Cell::count(10), Cell::money(-1250)}, {Cell::of("=cmd"), Cell::count(0), {}}};
    s.closing = {{Cell::of("Итого"), Cell::count(10), Cell::money(-1250)}};
    return s;
}

// The CSV starts with a UTF-8 byte order mark and uses ';' and CRLF. Text that holds ';' is
// quoted, text starting with '=' gets a leading apostrophe, money uses a comma, and an empty cell
// leaves nothing between separators.
TEST(SheetTest, CsvQuotesTextButLeavesNumbersBareAndHtmlEscapesNames) {
    EXPECT_EQ(sheetsCsv({sample()}), "\xEF\xBB\xBFИмя;Страниц;Стоимость\r\n"
                                     "\"<b>a;b</b>\";10;-12,50\r\n"
                                     "'=cmd;0;\r\n"
                                     "Итого;10;-12,50\r\n");
    // The HTML escapes the title and the cells, marks the closing row with a class, right-aligns
    // numbers with class "n" and adds the rouble sign to money.
    const std::string page = sheetsHtml("Отчёт <1>", {sample()});
    EXPECT_NE(page.find("<h1>Отчёт &lt;1&gt;</h1>"), std::string::npos);
    EXPECT_NE(page.find("<td>&lt;b&gt;a;b&lt;/b&gt;</td>"), std::string::npos);
    EXPECT_NE(page.find("<tr class=\"closing\"><td>Итого</td><td class=\"n\">10</td><td class=\"n\">-12,50 ₽</td>"),
              std::string::npos)
        << page;
    // No raw `<b>` from cell text survives anywhere in the page.
    EXPECT_EQ(page.find("<b>"), std::string::npos);
}

// The extension is matched without regard to case. A name without a dot, or with another
// extension, throws.
TEST(SheetTest, TheFileNameChoosesTheFormat) {
    EXPECT_EQ(sheetFormatOf("a/b.XLSX"), SheetFormat::Xlsx);
    EXPECT_EQ(sheetFormatOf("b.htm"), SheetFormat::Html);
    EXPECT_EQ(sheetFormatOf("b.csv"), SheetFormat::Csv);
    for (const char* bad : {"b.pdf", "b", "xlsx"})
        EXPECT_THROW(sheetFormatOf(bad), Error) << bad;
}

// openpyxl reads the workbook back: panes frozen at A2, the first column at least 20 wide, the
// header and closing rows bold, counts in format '0', money as a number with a rouble format, and
// the empty cell as None.
TEST(SheetTest, AWorkbookIsWrittenWholeOrNotAtAll) {
    test::TempDir dir;
    const auto file = dir / "book.xlsx";
    writeXlsx(file, {sample()});
    auto read = test::runProgram("/usr/bin/python3",
                                 {"-c",
                                  "import openpyxl,sys\n"
                                  "ws = openpyxl.load_workbook(sys.argv[1])['Лист']\n"
                                  "print(ws.freeze_panes, ws.column_dimensions['A'].width >= 20)\n"
                                  "for row in ws.iter_rows():\n"
                                  "    print([(c.value, c.number_format, c.font.b) for c in row])\n",
                                  file.string()},
                                 30s);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, "A2 True\n"
                        "[('Имя', 'General', True), ('Страниц', 'General', True), ('Стоимость', 'General', True)]\n"
                        "[('<b>a;b</b>', 'General', False), (10, '0', False), (-12.5, '#,##0.00\\\\ \"₽\"', False)]\n"
                        "[('=cmd', 'General', False), (0, '0', False), (None, 'General', False)]\n"
                        "[('Итого', 'General', True), (10, '0', True), (-12.5, '#,##0.00\\\\ \"₽\"', True)]\n");

    // A folder that does not exist: the message names the file, and nothing is left behind.
    const auto missing = dir / "none" / "book.xlsx";
    // Writing into a folder that does not exist must throw, with a message naming the file.
    try {
        writeXlsx(missing, {sample()});
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot create file \"" + missing.string() + "\""), std::string::npos)
            << e.what();
    }
    // A sheet name a spreadsheet refuses stops the writing, and the old file stays.
    Sheet bad = sample();
    // Spreadsheets refuse '/' in a sheet name.
    bad.name = "a/b";
    EXPECT_THROW(writeXlsx(file, {bad}), Error);
    // Only book.xlsx remains in the folder, and the next read shows it still holds the earlier
    // sheet.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no part file left";
    read = test::runProgram("/usr/bin/python3",
                            {"-c", "import openpyxl,sys\nprint(openpyxl.load_workbook(sys.argv[1]).sheetnames)\n",
                             file.string()},
                            30s);
    EXPECT_EQ(read.out, "['Лист']\n");
}

} // namespace
} // namespace pt::reports
