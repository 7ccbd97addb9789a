#pragma once
// Prices of a page per printer kind, with their history: a price applies from the day it was set until the next.

#include "history/CalendarDay.h"
#include "history/HistoryStore.h"
#include "history/Money.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pt::history {

/// One change of a kind's price: the price from that day on, or no price (cleared) from that day on.
struct PriceChange {
    std::string kind; ///< the kind as named when its price was first set
    Day from = 0;
    std::optional<PagePrice> price;
};

/// Every kind's price on any day, read once for a query.
class PriceTimeline {
public:
    /// The price of a page of the kind (folded, as HistoryPrinter::kindKey) on the day; nothing before the
    /// kind's first price, after it was cleared, or for a kind without one.
    std::optional<PagePrice> on(const std::string& kindKey, Day day) const;
    /// The changes of one kind, oldest first; nullptr for a kind without a price.
    const std::vector<PriceChange>* changesOf(const std::string& kindKey) const;
    /// True when no kind has ever had a price.
    bool empty() const { return m_byKind.empty(); }

private:
    friend class PriceBook;
    std::unordered_map<std::string, std::vector<PriceChange>> m_byKind;
};

/// The prices in the history file (table prices, made by the first change). A kind is the grid's printer name
/// without copy and PCL markers, compared without letter case, as the statistics group kinds. A missing file or a
/// file without the table reads as no prices.
class PriceBook {
public:
    explicit PriceBook(HistoryStore& history) : m_history(history) {}

    /// The kind's price from the day on; a change made earlier the same day is replaced.
    void set(std::string_view kind, const PagePrice& price, Day from);
    /// The kind has no price from the day on (its earlier prices stay for the days they applied to).
    void clear(std::string_view kind, Day from);
    /// Every change, by kind in reading order, then by day.
    std::vector<PriceChange> changes();
    PriceTimeline timeline();

    /// The folded kind of a printer name as typed, as HistoryPrinter::kindKey folds it.
    static std::string kindKey(std::string_view kind);

private:
    void put(std::string_view kind, const std::optional<PagePrice>& price, Day from);

    HistoryStore& m_history;
};

} // namespace pt::history
