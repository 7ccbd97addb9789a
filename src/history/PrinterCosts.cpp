/*
 * Accumulates each printer's pages and cost over a period, in vectors indexed by printer id. query
 * builds it from the history's printers and price timeline, then feeds each day's sum through add.
 * add prices those pages at the price the printer's kind had on that day.
 */
#include "history/PrinterCosts.h"

#include <algorithm>

namespace pt::history {

PrinterCosts::PrinterCosts(const std::vector<HistoryPrinter>& printers, PriceTimeline prices)
    : m_prices(std::move(prices)) {
    int maxId = 0;
    for (const HistoryPrinter& p : printers)
        maxId = std::max(maxId, p.id);
    // Ids index the vectors directly, so each vector gets maxId + 1 slots; an id without a printer
    // keeps an empty kind.
    m_kindOf.resize(static_cast<std::size_t>(maxId) + 1);
    m_costs.resize(static_cast<std::size_t>(maxId) + 1);
    for (const HistoryPrinter& p : printers)
        if (p.id >= 0)
            m_kindOf[static_cast<std::size_t>(p.id)] = p.kindKey;
}

void PrinterCosts::add(int printerId, Day day, std::int64_t pages) {
    // Ids outside the vectors are ignored.
    if (printerId < 0 || static_cast<std::size_t>(printerId) >= m_costs.size())
        return;
    const auto i = static_cast<std::size_t>(printerId);
    PrinterCost& c = m_costs[i];
    c.pages += pages;
    c.recorded = true;
    const std::optional<PagePrice> price = m_prices.on(m_kindOf[i], day);
    // Pages on a day without a price count toward pages and unpricedPages but not toward cost.
    if (price)
        c.cost.add(pages, *price);
    else
        c.unpricedPages += pages;
}

const PrinterCost& PrinterCosts::of(int printerId) const {
    // Out-of-range ids get the shared empty figures.
    if (printerId < 0 || static_cast<std::size_t>(printerId) >= m_costs.size())
        return m_empty;
    return m_costs[static_cast<std::size_t>(printerId)];
}

PrinterCosts PrinterCosts::query(HistoryStore& history, Day from, Day to) {
    PrinterCosts costs(history.printers(), PriceBook(history).timeline());
    history.forEachDay(from, to, [&](Day day, int printerId, std::int64_t pages) { costs.add(printerId, day, pages); });
    return costs;
}

} // namespace pt::history
