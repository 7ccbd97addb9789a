#pragma once
// A table for a spreadsheet or a printed page: titled columns and cells that know whether they hold text, a count,
// money or a date, so each file format writes them as what they are.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pt::reports {

/// One cell. Counts and money are integers (money in kopecks), dates are year * 10000 + month * 100 + day.
struct Cell {
    enum class Kind { Empty, Text, Count, Money, Date };
    Kind kind = Kind::Empty;
    std::string text;
    std::int64_t number = 0;

    static Cell empty() { return {}; }
    static Cell of(std::string text) { return {Kind::Text, std::move(text), 0}; }
    static Cell count(std::int64_t value) { return {Kind::Count, {}, value}; }
    static Cell money(std::int64_t kopecks) { return {Kind::Money, {}, kopecks}; }
    static Cell date(int yearMonthDay) { return {Kind::Date, {}, yearMonthDay}; }
};

struct SheetColumn {
    std::string title;
    double width = 12; ///< in characters, as a spreadsheet measures columns
};

/// A table with its header row; rows, then the closing rows (totals, notes) that show in bold.
struct Sheet {
    std::string name;  ///< the worksheet's name (at most 31 characters) and the section title elsewhere
    std::string title; ///< a line above the table on a page; empty for none
    std::vector<SheetColumn> columns;
    std::vector<std::vector<Cell>> rows;
    std::vector<std::vector<Cell>> closing;
};

/// A cell as text: counts in digits, money as "1234.56" with the given decimal separator, dates as DD.MM.YYYY.
std::string cellText(const Cell& cell, std::string_view decimalSeparator = ".");

/// The sheets as one CSV file (";" between fields, UTF-8 with a byte-order mark, CR LF): a single sheet is its
/// header and rows; several are each introduced by a line with the sheet's name and parted by an empty line.
/// Money takes the user's decimal separator, so a spreadsheet reads it as a number.
std::string sheetsCsv(const std::vector<Sheet>& sheets);

/// The sheets as an HTML page for printing on A4 portrait: the heading, then each sheet's title and table.
std::string sheetsHtml(std::string_view heading, const std::vector<Sheet>& sheets);

/// An Excel workbook with a worksheet per sheet: counts and money as numbers (money in the rouble format), dates
/// as dates, the columns' widths, the header row bold and frozen. Written beside the file and renamed over it, so
/// a failure leaves the old file; raises 'Cannot create file "PATH". REASON' then.
void writeXlsx(const std::filesystem::path& file, const std::vector<Sheet>& sheets);

enum class SheetFormat { Csv, Html, Xlsx };
/// The format a file name asks for by its extension (.csv, .html or .htm, .xlsx; any letter case); raises a
/// message naming the file otherwise.
SheetFormat sheetFormatOf(const std::filesystem::path& file);
/// Writes the sheets in the file's format (sheetFormatOf), whole and atomically.
void writeSheets(const std::filesystem::path& file, std::string_view heading, const std::vector<Sheet>& sheets);

} // namespace pt::reports
