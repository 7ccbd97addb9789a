// The HTML page: template, table block, escaping, encoding and line ends, and the file's replacement.

#include "reports/PageBuilder.h"
#include "common/Error.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace {

using pt::Row;
using pt::reports::buildPage;
using pt::reports::PageOptions;

// Splits at each CR LF and expects the text to end with one, so a bare LF stays inside its line
// and shows up in the comparisons.
std::vector<std::string> splitCrLf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(bytes.substr(start, at - start));
    EXPECT_EQ(start, bytes.size()) << "the last line has no CR LF";
    return lines;
}

// The second row's last field is empty, which the table block writes as "nul".
const std::vector<Row> kTwoRows = {
    {"1", "BUH-01", "HP LaserJet", "12.12.2026", "1500", "20", "300", "2", "01.12.2026"},
    {"2", "Склад", "Canon", "11.12.2026", "40", "0", "40", "0", ""},
};

// The title cells are th cells with no opening tr, and the block ends with </tr>. This title reads
// "общий счет" without the dot the CSV titles have.
const char* const kHeader = "<table border=\"1\" width=\"80%\" cellpadding=\"0\">\r\n"
                            "<th>№</th>\r\n"
                            "<th>Имя компьютера</th>\r\n"
                            "<th>Имя принтера</th>\r\n"
                            "<th>Дата обновления</th>\r\n"
                            "<th>общий счет</th>\r\n"
                            "<th>Счет. с посл. пров.</th>\r\n"
                            "<th>Счет. после зам. картр.</th>\r\n"
                            "<th>Кол-во картр.</th>\r\n"
                            "<th>Дата зам. картр.</th>\r\n"
                            "</tr>\r\n";

// With no rows, the header's </tr> is followed by a second </tr> and then </table>.
TEST(PageBuilderTest, TableBlockOfTwoRowsOpensEveryRowAndClosesOnlyTheLast) {
    EXPECT_EQ(pt::reports::tableBlock(kTwoRows), std::string(kHeader) +
                                                     "<tr>\r\n<th>1</th>\r\n<th>BUH-01</th>\r\n<th>HP LaserJet</th>\r\n"
                                                     "<th>12.12.2026</th>\r\n<th>1500</th>\r\n<th>20</th>\r\n"
                                                     "<th>300</th>\r\n<th>2</th>\r\n<th>01.12.2026</th>\r\n"
                                                     "<tr>\r\n<th>2</th>\r\n<th>Склад</th>\r\n<th>Canon</th>\r\n"
                                                     "<th>11.12.2026</th>\r\n<th>40</th>\r\n<th>0</th>\r\n"
                                                     "<th>40</th>\r\n<th>0</th>\r\n<th>nul</th>\r\n"
                                                     "</tr>\r\n</table>\r\n");
    EXPECT_EQ(pt::reports::tableBlock({}), std::string(kHeader) + "</tr>\r\n</table>\r\n");
}

// The toner title appears exactly once, and the toner cell's angle brackets are escaped.
TEST(PageBuilderTest, RowsOfNetworkPrintersBringTheTonerColumn) {
    const std::string block =
        pt::reports::tableBlock({{"1", "Сеть", "mfp", "12.12.2026", "", "0", "0", "0", "", "Cyan <5 %>"}});
    const auto lines = splitCrLf(block);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "<th>Тонер</th>"), 1);
    EXPECT_NE(block.find("<th>Cyan &lt;5 %&gt;</th>"), std::string::npos) << block;
}

// The page is built from the template with no leading mark and CR LF line ends only. The table
// block starts at index 35 of the split lines.
TEST(PageBuilderTest, PageHoldsTheTemplateWithTheBlockAtLine35) {
    for (std::size_t rowCount : {0u, 2u}) {
        SCOPED_TRACE(rowCount);
        std::vector<Row> rows(kTwoRows.begin(), kTwoRows.begin() + static_cast<long>(rowCount));
        const std::string page = buildPage(rows, PageOptions{});
        ASSERT_NE(page.substr(0, 3), "\xEF\xBB\xBF");
        EXPECT_EQ(page.find('\n'), page.find("\r\n") + 1);
        auto lines = splitCrLf(page);
        // The header is 11 lines and the closing </tr> and </table> add 2, giving 13. Each row
        // adds a <tr> and nine cells, 10 lines. Two rows give 33.
        const std::size_t blockLines = 13 + 10 * rowCount;
        // 52 template lines, the block, and the one extra empty line that ends the block; with no
        // rows that is 66 lines.
        ASSERT_EQ(lines.size(), 52 + blockLines + 1);
        EXPECT_EQ(lines[0], "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">");
        EXPECT_EQ(lines[1], "<html xmlns=\"http://www.w3.org/1999/xhtml\">");
        EXPECT_EQ(lines[3], "<!-- no advertising script -->");
        EXPECT_EQ(lines[4], "\t<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\" />");
        // The template's trailing space on this line is kept as it is.
        EXPECT_EQ(lines[8].back(), ' ');
        EXPECT_EQ(lines[13].substr(lines[13].size() - 3), "\"/>");
        EXPECT_EQ(lines[24], " <div id=\"middle\">");
        EXPECT_EQ(lines[32], "<CENTER>");
        EXPECT_EQ(lines[33], "");
        EXPECT_EQ(lines[34], "");
        EXPECT_EQ(lines[35], "<table border=\"1\" width=\"80%\" cellpadding=\"0\">");
        // The block, one empty line that ends it, six empty template lines, then the rest of the template.
        const std::size_t after = 35 + blockLines;
        EXPECT_EQ(lines[after - 1], "</table>");
        for (std::size_t i = after; i < after + 7; ++i)
            EXPECT_EQ(lines[i], "") << i;
        EXPECT_EQ(lines[after + 7], "</CENTER>");
        EXPECT_EQ(lines[after + 8], "        </br>");
        EXPECT_EQ(lines[after + 13], "  </div><!-- #content-->");
        EXPECT_EQ(lines.back(), "<?php require '../all-bloks/footer.php'; ?>");
    }
}

// The script address is escaped like any attribute text, so & becomes &amp;. The script takes the
// placeholder's one line, which keeps the table at index 35.
TEST(PageBuilderTest, AdvertisingScriptOnlyWhenTheBuildNamesOne) {
    auto lines = splitCrLf(buildPage({}, PageOptions{"https://ads.example/a.js?x=1&y=2", "pub-42"}));
    EXPECT_EQ(lines[3],
              "<script async src=\"https://ads.example/a.js?x=1&amp;y=2\" data-ad-client=\"pub-42\"></script>");
    EXPECT_EQ(lines[35], "<table border=\"1\" width=\"80%\" cellpadding=\"0\">");
    // This build names none.
    EXPECT_EQ(splitCrLf(buildPage({}))[3], "<!-- no advertising script -->");
}

TEST(PageBuilderTest, FieldValuesAreWrittenAsText) {
    struct Case {
        std::string value, cell;
    };
    const Case cases[] = {
        {"<script>alert(1)</script>", "<th>&lt;script&gt;alert(1)&lt;/script&gt;</th>"},
        {"R&D \"Отдел\" 'A'", "<th>R&amp;D &quot;Отдел&quot; &#39;A&#39;</th>"},
        {"&amp;", "<th>&amp;amp;</th>"},
        {" ", "<th> </th>"},
        {"", "<th>nul</th>"},
        // Windows-1251 bytes ("Бух") come out as UTF-8.
        {"\xc1\xf3\xf5", "<th>Бух</th>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The value goes in the computer-name field. Eleven header lines, the <tr> and the number
        // cell put that cell at index 13.
        Row row{"1", c.value, "p", "d", "1", "1", "1", "1", "d"};
        auto lines = splitCrLf(pt::reports::tableBlock({row}));
        EXPECT_EQ(lines[13], c.cell);
    }
}

// A 100000-byte old page is replaced by exactly the default page. Afterwards the folder holds only
// that one file, so no other file is left behind.
TEST(PageBuilderTest, WritePageReplacesTheFileWhole) {
    pt::test::TempDir home;
    auto file = home / pt::reports::kReportPageName;
    home.write(pt::reports::kReportPageName, std::string(100000, 'o'));
    pt::reports::writePage(file, kTwoRows);
    EXPECT_EQ(home.read("bd2.html"), buildPage(kTwoRows));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 1);
}

TEST(PageBuilderTest, APageThatCannotBeWrittenStopsWithTheReasonAndKeepsTheOldFile) {
    pt::test::TempDir home;
    struct Case {
        std::filesystem::path file;
        std::string reason;
    };
    // Read-only, so replacing this page must fail with Permission denied while its old text
    // survives; the final check reads it back.
    auto readOnly = home.write("bd2.html", "previous page");
    ::chmod(readOnly.c_str(), 0444);
    const Case cases[] = {
        {home / "missing" / "bd.html", "No such file or directory"},
        {readOnly, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            pt::reports::writePage(c.file, kTwoRows);
            ADD_FAILURE() << "no error";
        } catch (const pt::Error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + c.file.string() + "\". " + c.reason);
        }
    }
    EXPECT_EQ(home.read("bd2.html"), "previous page");
}

} // namespace
