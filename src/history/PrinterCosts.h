#pragma once
// The pages and cost of each printer over a period, day by day at the price of each day.

#include "history/HistoryStore.h"
#include "history/Money.h"
#include "history/Prices.h"

#include <cstdint>
#include <vector>

namespace pt::history {

/// One printer's figures over a period.
struct PrinterCost {
    std::int64_t pages = 0;
    std::int64_t unpricedPages = 0; ///< pages of days on which its kind had no price
    CostSum cost;                   ///< the priced pages at their day's price
    bool recorded = false;          ///< some load recorded it in the period (perhaps with no pages)
    bool priced() const { return !cost.empty(); }
};

/// Adds each day's pages of each printer at the price its kind had that day. Printers are addressed by their
/// history id.
class PrinterCosts {
public:
    PrinterCosts(const std::vector<HistoryPrinter>& printers, PriceTimeline prices);

    void add(int printerId, Day day, std::int64_t pages);
    /// The printer's figures; an empty one for a printer without pages.
    const PrinterCost& of(int printerId) const;
    /// True when any kind has ever had a price: the cost columns are shown then.
    bool anyPrice() const { return !m_prices.empty(); }

    /// Every printer's figures over the period, from the history's per-day sums.
    static PrinterCosts query(HistoryStore& history, Day from, Day to);

private:
    PriceTimeline m_prices;
    std::vector<std::string> m_kindOf; // folded kind by printer id
    std::vector<PrinterCost> m_costs;  // by printer id
    PrinterCost m_empty;
};

} // namespace pt::history
