// The statistics table as a sheet, for the Excel export of the statistics window.

#include "history/Statistics.h"

namespace pt::history {

// Builds the sheet from the rows in their given order; group rows go to the body, while the total
// and the unpriced note go to the closing rows.
reports::Sheet statisticsSheet(const Statistics& statistics) {
    using reports::Cell;
    reports::Sheet sheet;
    sheet.name = "Статистика";
    sheet.columns = {{groupTitle(statistics.grouping), 40}, {kPagesTitle, 12}};
    if (statistics.priced)
        sheet.columns.push_back({kCostTitle, 16});
    // Adds a cost cell only when a kind has a price, so each line matches the column count; a
    // group without a price gets an empty cell, not zero.
    auto line = [&](std::string name, std::int64_t pages, std::optional<Kopecks> cost) {
        std::vector<Cell> cells{Cell::of(std::move(name)), Cell::count(pages)};
        if (statistics.priced)
            cells.push_back(cost ? Cell::money(*cost) : Cell::empty());
        return cells;
    };
    for (const GroupPages& row : statistics.rows)
        sheet.rows.push_back(line(row.name, row.pages, row.cost));
    sheet.closing.push_back(line(kTotalRow, statistics.total, statistics.cost));
    // The note appears only beside a cost column, and only when some pages had no price.
    if (statistics.priced && statistics.unpricedPages != 0)
        sheet.closing.push_back({Cell::of(unpricedLine(statistics.unpricedPages))});
    return sheet;
}

} // namespace pt::history
