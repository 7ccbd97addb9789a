/*
 * Builds the statistics table as a Sheet with a group column and a pages column, plus a cost
 * column only when the statistics are priced. The same lambda builds every group row and the total
 * row, so each has one cell per column, and a missing cost leaves an empty cell. A note row with
 * the unpriced pages follows the total only when some pages lack a price.
 */
#include "reports/StatisticsSheet.h"

namespace pt::reports {

Sheet statisticsSheet(const history::Statistics& statistics) {
    Sheet sheet;
    sheet.name = "Статистика";
    sheet.columns = {{history::groupTitle(statistics.grouping), 40}, {history::kPagesTitle, 12}};
    if (statistics.priced)
        sheet.columns.push_back({history::kCostTitle, 16});
    auto line = [&](std::string name, std::int64_t pages, std::optional<history::Kopecks> cost) {
        std::vector<Cell> cells{Cell::of(std::move(name)), Cell::count(pages)};
        if (statistics.priced)
            cells.push_back(cost ? Cell::money(*cost) : Cell::empty());
        return cells;
    };
    for (const history::GroupPages& row : statistics.rows)
        sheet.rows.push_back(line(row.name, row.pages, row.cost));
    sheet.closing.push_back(line(history::kTotalRow, statistics.total, statistics.cost));
    if (statistics.priced && statistics.unpricedPages != 0)
        sheet.closing.push_back({Cell::of(history::unpricedLine(statistics.unpricedPages))});
    return sheet;
}

} // namespace pt::reports
