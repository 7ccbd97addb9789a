#pragma once
// Exporting printer rows to a file in one of the two export formats, for the window and the command line alike.

#include "store/Table.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace pt::reports {

enum class ExportFormat { Html, Csv };

/// "html" or "csv"; nothing for another text.
std::optional<ExportFormat> parseExportFormat(std::string_view text);

/// Writes the rows, in the order given, as the HTML page (reports/PageBuilder.h) or the CSV file
/// (reports/CsvWriter.h). Raises 'Cannot create file "PATH". REASON' when the file cannot be written.
void exportRows(const std::vector<Row>& rows, ExportFormat format, const std::filesystem::path& file);

} // namespace pt::reports
