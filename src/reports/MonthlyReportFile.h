#pragma once
// The monthly report as files for accountants: an Excel workbook, a page to print, or CSV.

#include "history/MonthlyReport.h"
#include "reports/Sheet.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pt::reports {

/// The report as three sheets: "Отделы", "Компьютеры", "Принтеры", each with its total row, and a note of the
/// pages without a price when there are any.
std::vector<Sheet> monthlySheets(const history::MonthlyReport& report);
/// "Отчёт о печати за декабрь 2026 г."
std::string monthlyHeading(const history::MonthlyReport& report);
/// Builds the month's report and writes it as the file's extension asks (.xlsx, .html, .csv).
void writeMonthlyReport(history::HistoryStore& history, int year, int month, const std::filesystem::path& file);

} // namespace pt::reports
