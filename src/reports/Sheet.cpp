/*
 * Turns sheets of typed cells into CSV or HTML text, and picks a writer for a file by its
 * extension. Both text writers turn each cell into text through cellText. The CSV writer gives it
 * the user's decimal separator and the HTML writer gives it a comma. writeSheets chooses CSV, HTML
 * or the Excel workbook through sheetFormatOf, which raises before anything is written when the
 * extension is unknown.
 */
#include "reports/Sheet.h"

#include "common/CsvField.h"
#include "common/Error.h"
#include "common/LocaleFormat.h"
#include "common/Text.h"
#include "reports/CsvWriter.h"
#include "reports/PageBuilder.h"

#include <cstdio>

namespace pt::reports {
namespace {

// Fields are parted by ';' whatever the decimal separator, so a comma inside money never splits a
// field. Every line ends in CR LF, including the last one.
void appendCsvLine(std::string& out, const std::vector<Cell>& cells, std::string_view separator) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i)
            out += ';';
        const Cell& c = cells[i];
        // Numbers go out bare: a negative amount must stay a number, not gain the formula guard's apostrophe.
        out += c.kind == Cell::Kind::Text ? csvField(c.text) : cellText(c, separator);
    }
    out += "\r\n";
}

// The print layout uses display: table-header-group to repeat the column titles on each printed
// page, and rows are not split across pages. On screen the body is held to 186mm, which is A4 less
// the 12mm side margins.
const char* const kPageStyle = R"css(
@page { size: A4 portrait; margin: 15mm 12mm; }
body { font-family: "Liberation Sans", "DejaVu Sans", Arial, sans-serif; font-size: 10pt; color: #000; }
h1 { font-size: 14pt; margin: 0 0 4mm 0; }
h2 { font-size: 12pt; margin: 6mm 0 2mm 0; break-after: avoid; }
table { border-collapse: collapse; width: 100%; }
thead { display: table-header-group; }
tr { break-inside: avoid; }
th, td { border: 0.3mm solid #555; padding: 1mm 2mm; text-align: left; vertical-align: top; }
th { background: #e8e8e8; }
td.n { text-align: right; white-space: nowrap; }
tr.closing td { font-weight: bold; }
@media screen { body { max-width: 186mm; margin: 10mm auto; } }
)css";

// Counts and money get the right-aligned class. Money is written with a comma and the rouble sign,
// so 123456 kopecks gives "1234,56 ₽". The text is escaped only after the sign is added.
void appendHtmlRow(std::string& out, const std::vector<Cell>& cells, bool closing) {
    out += closing ? "<tr class=\"closing\">" : "<tr>";
    for (const Cell& c : cells) {
        const bool number = c.kind == Cell::Kind::Count || c.kind == Cell::Kind::Money;
        out += number ? "<td class=\"n\">" : "<td>";
        std::string text = cellText(c, ",");
        if (c.kind == Cell::Kind::Money)
            text += " ₽";
        out += escapeHtml(text);
        out += "</td>";
    }
    out += "</tr>\n";
}

} // namespace

// Money is split into roubles and kopecks from its magnitude taken as unsigned, so even the most
// negative int64 negates without overflow. With ",", -12345 gives m = 12345, then "123" and "45",
// so "-123,45"; -5 gives "-0,05". A date is split into day, month and year from its digit groups,
// each zero-padded.
std::string cellText(const Cell& cell, std::string_view separator) {
    switch (cell.kind) {
    case Cell::Kind::Empty:
        return {};
    case Cell::Kind::Text:
        return cell.text;
    case Cell::Kind::Count:
        return std::to_string(cell.number);
    case Cell::Kind::Money: {
        const bool negative = cell.number < 0;
        const std::uint64_t m =
            negative ? 0 - static_cast<std::uint64_t>(cell.number) : static_cast<std::uint64_t>(cell.number);
        // The buffer holds two digits and the terminator; m % 100 is below 100, so the text always
        // fits.
        char cents[3];
        std::snprintf(cents, sizeof cents, "%02u", static_cast<unsigned>(m % 100));
        return (negative ? "-" : "") + std::to_string(m / 100) + std::string(separator) + cents;
    }
    case Cell::Kind::Date: {
        char date[16];
        std::snprintf(date, sizeof date, "%02d.%02d.%04d", static_cast<int>(cell.number % 100),
                      static_cast<int>(cell.number / 100 % 100), static_cast<int>(cell.number / 10000));
        return date;
    }
    }
    return {};
}

// The sheet-name line and the blank line between sheets appear only when there are two or more
// sheets, so a single sheet stays a plain table. An empty list gives only the byte-order mark.
std::string sheetsCsv(const std::vector<Sheet>& sheets) {
    const std::string separator = LocaleFormat::current().decimalSeparator;
    std::string out = "\xEF\xBB\xBF";
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        const Sheet& sheet = sheets[s];
        if (sheets.size() > 1) {
            if (s)
                out += "\r\n";
            out += csvField(sheet.name) + "\r\n";
        }
        std::vector<Cell> header;
        for (const SheetColumn& c : sheet.columns)
            header.push_back(Cell::of(c.title));
        appendCsvLine(out, header, separator);
        for (const auto& row : sheet.rows)
            appendCsvLine(out, row, separator);
        for (const auto& row : sheet.closing)
            appendCsvLine(out, row, separator);
    }
    return out;
}

std::string sheetsHtml(std::string_view heading, const std::vector<Sheet>& sheets) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                      escapeHtml(heading) + "</title>\n<style>" + kPageStyle + "</style>\n</head>\n<body>\n";
    out += "<h1>" + escapeHtml(heading) + "</h1>\n";
    for (const Sheet& sheet : sheets) {
        // The heading is the sheet's title, or its name when the title is empty.
        out += "<h2>" + escapeHtml(sheet.title.empty() ? sheet.name : sheet.title) + "</h2>\n<table>\n<thead><tr>";
        for (const SheetColumn& c : sheet.columns)
            out += "<th>" + escapeHtml(c.title) + "</th>";
        out += "</tr></thead>\n<tbody>\n";
        for (const auto& row : sheet.rows)
            appendHtmlRow(out, row, false);
        for (const auto& row : sheet.closing)
            appendHtmlRow(out, row, true);
        out += "</tbody>\n</table>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

// The extension is case-folded before the comparison, so "Report.XLSX" maps to Xlsx. A name with
// no extension falls through to the error.
SheetFormat sheetFormatOf(const std::filesystem::path& file) {
    const std::string extension = text::foldCase(file.extension().string());
    if (extension == ".csv")
        return SheetFormat::Csv;
    if (extension == ".html" || extension == ".htm")
        return SheetFormat::Html;
    if (extension == ".xlsx")
        return SheetFormat::Xlsx;
    throw Error("Не понятно, в каком виде записать \"" + file.string() +
                "\": имя файла должно оканчиваться на .xlsx, .html или .csv");
}

// CSV and HTML are built whole in memory and handed to writeExportFile. The workbook is written by
// writeXlsx through its own temporary file.
void writeSheets(const std::filesystem::path& file, std::string_view heading, const std::vector<Sheet>& sheets) {
    switch (sheetFormatOf(file)) {
    case SheetFormat::Csv:
        writeExportFile(file, sheetsCsv(sheets));
        return;
    case SheetFormat::Html:
        writeExportFile(file, sheetsHtml(heading, sheets));
        return;
    case SheetFormat::Xlsx:
        writeXlsx(file, sheets);
        return;
    }
}

} // namespace pt::reports
