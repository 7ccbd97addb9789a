#pragma once
// The page builder: one routine that fills the page template with an HTML table of printer rows and writes the
// page file. The report ("В HTML") and the journal page ("Показать") both use it:
//
//     pt::reports::writePage(home / pt::reports::kReportPageName, rowsTheGridShows);      // bd2.html
//     pt::reports::writePage(home / pt::reports::kJournalPageName, store.journal().rows()); // bd.html
//
// and then hand the file to publishing (reports/Publisher.h).

#include "store/Table.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pt::reports {

/// The page files, in the program folder: the printer report and the journal page.
inline constexpr const char* kReportPageName = "bd2.html";
inline constexpr const char* kJournalPageName = "bd.html";

/// Number of template lines, and the template line before which the table block stands.
inline constexpr std::size_t kTemplateLines = 52;
inline constexpr std::size_t kTableBlockPosition = 35;

/// Template line 3: a script element with the advertising network's script address and publisher identifier,
/// or an HTML comment when the address is empty (the build's default), so the page keeps its 52 lines.
struct PageOptions {
    std::string adScriptUrl;
    std::string adClient;
};
/// The build settings' options.
PageOptions buildPageOptions();

/// The 52 template lines, without line ends.
std::vector<std::string> pageTemplate(const PageOptions& options);

/// A field value as page text: &, <, >, " and ' become entities, so names that come from the network show as
/// text and never as markup. Bytes that are not UTF-8 are read as Windows-1251.
std::string escapeHtml(std::string_view text);

/// The table block: the table line, nine header cells, "</tr>", then per row "<tr>" and one cell per field
/// ("<th>nul</th>" for an empty text), then "</tr>" and "</table>"; the lines joined by CR LF and ending with
/// CR LF. Each row is the nine texts of the printer fields in stored order ("№", computer, printer, ...), as
/// the printer table, the sorted view or the journal hold them; rows appear in the order given.
std::string tableBlock(const std::vector<Row>& rows);

/// The page's bytes: the template with the table block inserted before template line 35, every element followed
/// by CR LF; UTF-8 without a byte-order mark.
std::string buildPage(const std::vector<Row>& rows, const PageOptions& options = buildPageOptions());

/// Builds the page and replaces the file whole, atomically. When the file cannot be written, raises pt::Error
/// 'Cannot create file "PATH". REASON' and the previous file stays as it was.
void writePage(const std::filesystem::path& file, const std::vector<Row>& rows);

/// Replaces a file whole with the bytes, or raises 'Cannot create file "PATH". REASON' (shared by the writers of
/// export files).
void writeExportFile(const std::filesystem::path& file, std::string_view bytes);

} // namespace pt::reports
