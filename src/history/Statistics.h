#pragma once
// The statistics of the history: pages per group in a period, the period's bars, and cartridge figures.

#include "history/CalendarDay.h"
#include "history/HistoryStore.h"
#include "history/Money.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pt::history {

enum class Grouping { Printer, Computer, Kind, Department };

/// "printer", "computer", "kind", "department" as on the command line.
std::optional<Grouping> groupingFromName(std::string_view name);

/// Days from..to, both included.
struct Period {
    Day from = 0;
    Day to = 0;
};

/// The periods the statistics window offers besides a free one.
enum class PeriodPreset { Today, ThisWeek, ThisMonth, LastMonth, ThisYear };
Period presetPeriod(PeriodPreset preset, Day today);

/// The length of a bar: a day for periods up to 31 days, a week up to 26 weeks, else a month.
enum class Step { Day, Week, Month };
Step stepFor(const Period& period);

struct GroupPages {
    std::string name; ///< "COMPUTER\PRINTER", the computer, the kind or the department
    std::int64_t pages = 0;
    std::optional<Kopecks> cost;    ///< the sum of its printers' costs; empty when none of its pages has a price
    std::int64_t unpricedPages = 0; ///< pages on days without a price for their kind
};

/// The bars of a period: one per step, each stacked by the largest groups and the rest as one more stack.
struct PeriodBars {
    Step step = Step::Day;
    std::vector<Day> starts;                       ///< first day of each bar (clipped to the period)
    std::vector<std::string> labels;               ///< "12.12", "07.12–13.12", "12.2026"
    std::vector<std::string> stackNames;           ///< the top groups by pages, then "Прочие" when there are more
    std::vector<std::vector<std::int64_t>> stacks; ///< stacks[s][bar]
};

struct Statistics {
    Period period;
    Grouping grouping = Grouping::Printer;
    std::vector<GroupPages> rows; ///< by pages, most first; equal pages by name
    std::int64_t total = 0;
    PeriodBars bars;
    bool priced = false;            ///< some kind has a price: the cost column is shown
    Kopecks cost = 0;               ///< the sum of the rows' costs
    std::int64_t unpricedPages = 0; ///< shown as "без цены: N стр."
};

inline constexpr const char* kOthersStack = "Прочие";
inline constexpr const char* kTotalRow = "Итого";
inline constexpr const char* kNotEnoughData = "недостаточно данных";
inline constexpr const char* kCostTitle = "Стоимость, ₽";
/// "без цены: N стр."
std::string unpricedLine(std::int64_t pages);

/// The statistics of a period from the history's per-day sums. Groups with no record in the period are left out.
/// Each printer's cost is its pages at each day's price, rounded to the kopeck once; a group's cost is the sum of
/// its printers' costs, so the rows add up to the total.
Statistics queryStatistics(HistoryStore& history, const Period& period, Grouping grouping, int topGroups = 5);

/// A cartridge replacement as the journal dates it.
struct ReplacementMark {
    std::string computer;
    std::string printer;
    Day day = 0;
};

/// The replacements a journal lists: its rows' computer, printer and replacement date (fields 1, 2 and 8 of the
/// nine), the date read with the short date pattern (strptime form) or as YYYY-MM-DD. Rows without a readable
/// date are left out.
std::vector<ReplacementMark> journalMarks(const std::vector<std::vector<std::string>>& rows,
                                          const std::string& datePattern);

/// One printer's cartridge figures. Each cartridge is counted from its replacement day (included) to the next
/// replacement day (left out); a replacement day's pages belong to the new cartridge. Replacements on one day
/// bound one cartridge, and used-up cartridges put in before the printer's first record are not counted.
struct CartridgeFigures {
    std::string name; ///< "COMPUTER\PRINTER"
    int replacements = 0;
    std::vector<std::int64_t> pagesPerCartridge; ///< the used-up cartridges, oldest first
    std::optional<std::int64_t> averagePerCartridge;
    std::int64_t currentPages = 0;       ///< pages of the cartridge in place since the last replacement
    std::optional<double> averagePerDay; ///< over the last 30 days of history
    std::optional<Day> nextReplacement;  ///< empty when there is not enough data
};

/// The figures of every printer in the history, in name order. A forecast needs a used-up cartridge (two
/// replacements) and pages in the last 30 days.
std::vector<CartridgeFigures> cartridgeFigures(HistoryStore& history, const std::vector<ReplacementMark>& journal,
                                               Day today);

/// The table as text for --stats: a header, one tab-separated line per group, the total last; pages last, or
/// pages and then the cost ("1234.56") once some kind has a price, and then "без цены: N стр." when some pages
/// had none.
std::string statisticsText(const Statistics& statistics);
/// The same table as CSV: ";" between fields, UTF-8 with a byte order mark, CR LF line ends, quoted as needed;
/// money with the user's decimal separator.
std::string statisticsCsv(const Statistics& statistics);
/// The title of the group column.
std::string groupTitle(Grouping grouping);
inline constexpr const char* kPagesTitle = "Страниц";

} // namespace pt::history
