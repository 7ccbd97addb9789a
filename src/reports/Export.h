#pragma once
// Exporting printer rows to a file in one of the two export formats, for the window and the command line alike.

#include "reports/Sheet.h"
#include "store/Table.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pt::reports {

enum class ExportFormat { Html, Csv, Xlsx };

/// "html", "csv" or "xlsx"; nothing for another text.
std::optional<ExportFormat> parseExportFormat(std::string_view text);

/// The rows as a sheet under the grid's nine titles: "№" and the four counts as numbers, the two dates as dates
/// (read with the user's short date format), any field that does not read so as its text.
Sheet printerRowsSheet(const std::vector<Row>& rows, std::string name);

/// Writes the rows, in the order given, as the HTML page (reports/PageBuilder.h), the CSV file
/// (reports/CsvWriter.h) or an Excel workbook of printerRowsSheet. Raises 'Cannot create file "PATH". REASON'
/// when the file cannot be written.
void exportRows(const std::vector<Row>& rows, ExportFormat format, const std::filesystem::path& file,
                std::string sheetName = "Принтеры");

} // namespace pt::reports
