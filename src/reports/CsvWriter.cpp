/*
 * Turns printer rows into semicolon-separated CSV text, headed by the byte-order mark and a title
 * line (with the toner title added when any row is longer than the nine), and hands the bytes to
 * writeExportFile.
 */
#include "reports/CsvWriter.h"

#include "common/CsvField.h"
#include "reports/PageBuilder.h"
#include "store/PrinterStore.h"

namespace pt::reports {
namespace {

// Puts ';' before every field but the first, so fields a, b, c give a;b;c, passes each through
// csvField, and ends the line with CR LF.
void appendLine(std::string& out, const auto& fields) {
    bool first = true;
    for (const auto& field : fields) {
        if (!first)
            out += ';';
        first = false;
        out += csvField(field);
    }
    out += "\r\n";
}

} // namespace

std::string buildCsv(const std::vector<Row>& rows) {
    std::string out = "\xEF\xBB\xBF";
    std::vector<std::string> titles(printerColumnTitles().begin(), printerColumnTitles().end());
    // Rows of network printers bring their toner as a tenth field.
    for (const Row& row : rows)
        if (row.size() > titles.size()) {
            titles.emplace_back(kTonerColumnTitle);
            break;
        }
    appendLine(out, titles);
    for (const Row& row : rows)
        appendLine(out, row);
    return out;
}

void writeCsv(const std::filesystem::path& file, const std::vector<Row>& rows) {
    writeExportFile(file, buildCsv(rows));
}

} // namespace pt::reports
