/*
 * Maps a format word to ExportFormat and sends printer rows to the HTML, CSV or workbook writer.
 * For the workbook, printerRowsSheet builds a Sheet whose cells are typed by column (counts, dates
 * or text), with a toner column added when any row carries a tenth field.
 */
#include "reports/Export.h"

#include "common/IntText.h"
#include "common/LocaleFormat.h"
#include "reports/CsvWriter.h"
#include "reports/PageBuilder.h"
#include "store/PrinterStore.h"

namespace pt::reports {

// Exact, case-sensitive match: "CSV" or " csv" gives nothing.
std::optional<ExportFormat> parseExportFormat(std::string_view text) {
    if (text == "html")
        return ExportFormat::Html;
    if (text == "csv")
        return ExportFormat::Csv;
    if (text == "xlsx")
        return ExportFormat::Xlsx;
    return std::nullopt;
}

Sheet printerRowsSheet(const std::vector<Row>& rows, std::string name) {
    using C = PrinterColumn;
    // Column widths in the order of the nine titles; the loop below indexes them by title
    // position.
    static const double widths[] = {6, 22, 34, 12, 12, 12, 12, 10, 12};
    Sheet sheet;
    sheet.name = std::move(name);
    const auto& titles = printerColumnTitles();
    for (std::size_t c = 0; c < titles.size(); ++c)
        sheet.columns.push_back({titles[c], widths[c]});
    // Rows of network printers bring their toner as a tenth field.
    for (const Row& row : rows)
        if (row.size() > titles.size()) {
            sheet.columns.push_back({kTonerColumnTitle, 24});
            break;
        }
    // Read once for all rows, so every date field is parsed with the same short date format.
    const LocaleFormat format = LocaleFormat::current();
    for (const Row& row : rows) {
        std::vector<Cell> cells;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const auto column = static_cast<C>(c);
            const std::string& field = row[c];
            if (field.empty()) {
                cells.push_back(Cell::empty());
            } else if (column == C::Number || column == C::TotalPages || column == C::PagesSinceLoad ||
                       column == C::PagesSinceReplacement || column == C::CartridgesReplaced) {
                // A field that does not read as a 32-bit integer keeps its text: "12" becomes the
                // count 12, "12a" stays "12a".
                const auto value = tryParseInt32(field);
                cells.push_back(value ? Cell::count(*value) : Cell::of(field));
            } else if (column == C::LoadDate || column == C::ReplacementDate) {
                const auto date = format.parseShortDate(field);
                cells.push_back(date ? Cell::date(*date) : Cell::of(field));
            } else {
                cells.push_back(Cell::of(field));
            }
        }
        sheet.rows.push_back(std::move(cells));
    }
    return sheet;
}

void exportRows(const std::vector<Row>& rows, ExportFormat format, const std::filesystem::path& file,
                std::string sheetName) {
    // Only the workbook uses sheetName; the HTML and CSV writers take the rows alone.
    if (format == ExportFormat::Html)
        writePage(file, rows);
    else if (format == ExportFormat::Csv)
        writeCsv(file, rows);
    else
        writeXlsx(file, {printerRowsSheet(rows, std::move(sheetName))});
}

} // namespace pt::reports
