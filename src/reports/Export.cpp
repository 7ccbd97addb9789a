#include "reports/Export.h"

#include "reports/CsvWriter.h"
#include "reports/PageBuilder.h"

namespace pt::reports {

std::optional<ExportFormat> parseExportFormat(std::string_view text) {
    if (text == "html")
        return ExportFormat::Html;
    if (text == "csv")
        return ExportFormat::Csv;
    return std::nullopt;
}

void exportRows(const std::vector<Row>& rows, ExportFormat format, const std::filesystem::path& file) {
    if (format == ExportFormat::Html)
        writePage(file, rows);
    else
        writeCsv(file, rows);
}

} // namespace pt::reports
