#include "reports/CsvWriter.h"

#include "common/Text.h"
#include "reports/PageBuilder.h"
#include "store/PrinterStore.h"

namespace pt::reports {
namespace {

bool isInteger(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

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

std::string csvField(std::string_view raw) {
    std::string text = text::decodeLocal(raw);
    if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos && !isInteger(text))
        text.insert(0, 1, '\'');
    bool quote = text.find_first_of(";\"\r\n") != std::string::npos ||
                 (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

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
