#pragma once
// The figures of one month: pages, cost and cartridges replaced per department, per computer and per printer,
// with totals. reports/MonthlyReportFile.h writes them for accountants.

#include "history/CalendarDay.h"
#include "history/HistoryStore.h"
#include "history/Money.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pt::history {

/// One line of the report: a department, a computer of a department, or a printer of a computer.
struct MonthlyLine {
    std::string department; ///< "без отдела" for printers without one
    std::string computer;   ///< empty on department lines
    std::string printer;    ///< empty on department and computer lines
    std::int64_t pages = 0;
    std::optional<Kopecks> cost;    ///< the sum of its printers' costs; empty when none had a price
    std::int64_t unpricedPages = 0; ///< pages on days without a price
    std::int64_t cartridges = 0;    ///< replacements in the month, less the undone ones
};

struct MonthlyReport {
    int year = 0;
    int month = 0;
    Day from = 0, to = 0; ///< the month's first and last day
    std::vector<MonthlyLine> departments;
    std::vector<MonthlyLine> computers;
    std::vector<MonthlyLine> printers;
    MonthlyLine total; ///< the sums of the lines above (each kind of line adds up to it)
};

/// "YYYY-MM" read strictly (months 01..12, years 1970..9999); nothing otherwise.
std::optional<std::pair<int, int>> parseMonth(std::string_view text);

/// The month's report from the history's per-day sums, prices, departments and cartridge events. Printers with
/// neither a load nor a replacement in the month are left out. Departments come in reading order with "без отдела"
/// last; computers and printers in reading order within their department.
MonthlyReport buildMonthlyReport(HistoryStore& history, int year, int month);

} // namespace pt::history
