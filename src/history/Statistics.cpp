#include "history/Statistics.h"

#include "common/LocaleFormat.h"
#include "common/Text.h"
#include "history/Departments.h"
#include "history/PrinterCosts.h"
#include "reports/CsvWriter.h"
#include "store/PrinterStore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>

namespace pt::history {
namespace {

// Names in the order a person reads them; names equal but for letter case keep a fixed order by their bytes.
bool namesBefore(const std::string& a, const std::string& b) {
    if (int c = text::compareNames(a, b))
        return c < 0;
    return a < b;
}

int monthIndex(Day day) {
    const Date d = dateOf(day);
    return d.year * 12 + d.month - 1;
}

std::string dayMonth(Day day) {
    return shortText(day).substr(0, 5);
}

// Which bar a day of the period falls in.
class Buckets {
public:
    Buckets(const Period& period, Step step) : m_period(period), m_step(step) {
        for (Day start = period.from; start <= period.to;) {
            Day next = step == Step::Day    ? start + 1
                       : step == Step::Week ? weekStart(start) + 7
                                            : nextMonthStart(start);
            const Day last = std::min(next - 1, period.to);
            m_starts.push_back(start);
            if (step == Step::Day)
                m_labels.push_back(dayMonth(start));
            else if (step == Step::Week)
                m_labels.push_back(dayMonth(start) + "–" + dayMonth(last));
            else
                m_labels.push_back(shortText(start).substr(3));
            start = next;
        }
    }
    std::size_t count() const { return m_starts.size(); }
    std::size_t indexOf(Day day) const {
        switch (m_step) {
        case Step::Day:
            return static_cast<std::size_t>(day - m_period.from);
        case Step::Week:
            return static_cast<std::size_t>((weekStart(day) - weekStart(m_period.from)) / 7);
        case Step::Month:
            break;
        }
        return static_cast<std::size_t>(monthIndex(day) - monthIndex(m_period.from));
    }
    const std::vector<Day>& starts() const { return m_starts; }
    const std::vector<std::string>& labels() const { return m_labels; }

private:
    Period m_period;
    Step m_step;
    std::vector<Day> m_starts;
    std::vector<std::string> m_labels;
};

std::string printerName(const HistoryPrinter& p) {
    return p.computer + "\\" + p.printer;
}

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}

} // namespace

std::optional<Grouping> groupingFromName(std::string_view name) {
    if (name == "printer")
        return Grouping::Printer;
    if (name == "computer")
        return Grouping::Computer;
    if (name == "kind")
        return Grouping::Kind;
    if (name == "department")
        return Grouping::Department;
    return std::nullopt;
}

Period presetPeriod(PeriodPreset preset, Day today) {
    switch (preset) {
    case PeriodPreset::Today:
        return {today, today};
    case PeriodPreset::ThisWeek:
        return {weekStart(today), today};
    case PeriodPreset::ThisMonth:
        return {monthStart(today), today};
    case PeriodPreset::LastMonth: {
        const Day thisMonth = monthStart(today);
        return {monthStart(thisMonth - 1), thisMonth - 1};
    }
    case PeriodPreset::ThisYear:
        break;
    }
    return {dayFromDate(dateOf(today).year, 1, 1), today};
}

Step stepFor(const Period& period) {
    const Day days = period.to - period.from + 1;
    if (days <= 31)
        return Step::Day;
    if (days <= 26 * 7)
        return Step::Week;
    return Step::Month;
}

std::string groupTitle(Grouping grouping) {
    switch (grouping) {
    case Grouping::Printer:
        return "Принтер";
    case Grouping::Computer:
        return "Компьютер";
    case Grouping::Department:
        return "Отдел";
    case Grouping::Kind:
        break;
    }
    return "Вид принтера";
}

namespace {

// Which group each printer falls in, and the groups' names in the order first met.
struct PrinterGroups {
    std::vector<int> groupOf; ///< by printer id (ids are small and dense); -1 for an id no printer has
    std::vector<std::string> names;

    /// The printer's group; -1 for an id no printer of the history has.
    int of(int printerId) const {
        if (printerId < 0 || static_cast<std::size_t>(printerId) >= groupOf.size())
            return -1;
        return groupOf[static_cast<std::size_t>(printerId)];
    }
};

PrinterGroups groupPrinters(HistoryStore& history, const std::vector<HistoryPrinter>& printers, Grouping grouping) {
    int maxId = 0;
    for (const HistoryPrinter& p : printers)
        maxId = std::max(maxId, p.id);
    PrinterGroups groups;
    groups.groupOf.assign(static_cast<std::size_t>(maxId) + 1, -1);
    std::unordered_map<std::string, int> groupByKey;
    const DepartmentOf departments =
        grouping == Grouping::Department ? DepartmentBook(history).resolver() : DepartmentOf();
    for (const HistoryPrinter& p : printers) {
        const std::string& department = departments.of(p);
        const std::string key = grouping == Grouping::Printer      ? std::to_string(p.id)
                                : grouping == Grouping::Computer   ? p.computerKey
                                : grouping == Grouping::Department ? "\n" + text::foldCase(department)
                                                                   : p.kindKey;
        auto [it, added] = groupByKey.emplace(key, static_cast<int>(groups.names.size()));
        if (added)
            groups.names.push_back(grouping == Grouping::Printer    ? printerName(p)
                                   : grouping == Grouping::Computer ? p.computer
                                   : grouping == Grouping::Department
                                       ? (department.empty() ? DepartmentBook::kNoDepartment : department)
                                       : p.kind);
        groups.groupOf[static_cast<std::size_t>(p.id)] = it->second;
    }
    return groups;
}

// Each group's pages per bar over the period, empty for a group with no record in it; the printers' costs are
// counted on the way.
std::vector<std::vector<std::int64_t>> pagesPerBar(HistoryStore& history, const Period& period,
                                                   const Buckets& buckets, const PrinterGroups& groups,
                                                   PrinterCosts& costs) {
    std::vector<std::vector<std::int64_t>> perGroup(groups.names.size());
    history.forEachDay(period.from, period.to, [&](Day day, int printerId, std::int64_t pages) {
        const int group = groups.of(printerId);
        if (group < 0)
            return;
        std::vector<std::int64_t>& bars = perGroup[static_cast<std::size_t>(group)];
        if (bars.empty())
            bars.assign(buckets.count(), 0);
        bars[buckets.indexOf(day)] += pages;
        costs.add(printerId, day, pages);
    });
    return perGroup;
}

// A group's cost is the sum of its printers' costs, each rounded once; its pages without a price likewise.
struct GroupCosts {
    std::vector<std::optional<Kopecks>> cost;
    std::vector<std::int64_t> unpricedPages;
};

GroupCosts groupCosts(const std::vector<HistoryPrinter>& printers, const PrinterGroups& groups,
                      const PrinterCosts& costs) {
    GroupCosts sums{std::vector<std::optional<Kopecks>>(groups.names.size()),
                    std::vector<std::int64_t>(groups.names.size(), 0)};
    for (const HistoryPrinter& p : printers) {
        const int g = groups.of(p.id);
        if (g < 0)
            continue;
        const PrinterCost& c = costs.of(p.id);
        auto& cost = sums.cost[static_cast<std::size_t>(g)];
        if (c.priced())
            cost = cost.value_or(0) + c.cost.kopecks();
        sums.unpricedPages[static_cast<std::size_t>(g)] += c.unpricedPages;
    }
    return sums;
}

// Adds a row for each group with records, in the order first met, to the rows and totals; returns each row's
// group.
std::vector<std::size_t> addRows(Statistics& s, const PrinterGroups& groups,
                                 const std::vector<std::vector<std::int64_t>>& perGroup, const GroupCosts& costs) {
    std::vector<std::size_t> groupOfRow;
    for (std::size_t g = 0; g < groups.names.size(); ++g) {
        if (perGroup[g].empty())
            continue;
        std::int64_t pages = 0;
        for (std::int64_t v : perGroup[g])
            pages += v;
        s.rows.push_back({groups.names[g], pages, costs.cost[g], costs.unpricedPages[g]});
        groupOfRow.push_back(g);
        s.total += pages;
        s.cost += costs.cost[g].value_or(0);
        s.unpricedPages += costs.unpricedPages[g];
    }
    return groupOfRow;
}

// Sorts the rows by pages, most first (names in reading order among equals), and gives the first topGroups of
// them a stack of bars each, the rest one stack together.
void sortAndStack(Statistics& s, const std::vector<std::vector<std::int64_t>>& perGroup,
                  const std::vector<std::size_t>& groupOfRow, int topGroups, std::size_t bars) {
    std::vector<std::size_t> byPages(s.rows.size());
    for (std::size_t i = 0; i < byPages.size(); ++i)
        byPages[i] = i;
    std::sort(byPages.begin(), byPages.end(), [&](std::size_t a, std::size_t b) {
        if (s.rows[a].pages != s.rows[b].pages)
            return s.rows[a].pages > s.rows[b].pages;
        return namesBefore(s.rows[a].name, s.rows[b].name);
    });
    const std::size_t top = std::min(byPages.size(), static_cast<std::size_t>(std::max(topGroups, 0)));
    for (std::size_t i = 0; i < top; ++i) {
        s.bars.stackNames.push_back(s.rows[byPages[i]].name);
        s.bars.stacks.push_back(perGroup[groupOfRow[byPages[i]]]);
    }
    if (byPages.size() > top) {
        std::vector<std::int64_t> rest(bars, 0);
        for (std::size_t i = top; i < byPages.size(); ++i)
            for (std::size_t b = 0; b < bars; ++b)
                rest[b] += perGroup[groupOfRow[byPages[i]]][b];
        s.bars.stackNames.push_back(kOthersStack);
        s.bars.stacks.push_back(std::move(rest));
    }
    std::vector<GroupPages> sorted;
    sorted.reserve(s.rows.size());
    for (std::size_t i : byPages)
        sorted.push_back(s.rows[i]);
    s.rows = std::move(sorted);
}

} // namespace

Statistics queryStatistics(HistoryStore& history, const Period& period, Grouping grouping, int topGroups) {
    Statistics s;
    s.period = period;
    s.grouping = grouping;
    if (period.to < period.from)
        return s;
    const Step step = stepFor(period);
    const Buckets buckets(period, step);
    s.bars.step = step;
    s.bars.starts = buckets.starts();
    s.bars.labels = buckets.labels();

    const std::vector<HistoryPrinter> printers = history.printers();
    const PrinterGroups groups = groupPrinters(history, printers, grouping);
    PrinterCosts costs(printers, PriceBook(history).timeline());
    s.priced = costs.anyPrice();
    const std::vector<std::vector<std::int64_t>> perGroup = pagesPerBar(history, period, buckets, groups, costs);
    const std::vector<std::size_t> groupOfRow = addRows(s, groups, perGroup, groupCosts(printers, groups, costs));
    sortAndStack(s, perGroup, groupOfRow, topGroups, buckets.count());
    return s;
}

namespace {

// Each printer's replacements as moments: those the history recorded (an undo takes back the latest), and the
// journal's dates the history has no replacement on (recorded before it began) at the start of their day.
std::vector<std::vector<LocalSeconds>> replacementMoments(HistoryStore& history,
                                                          const std::vector<HistoryPrinter>& printers,
                                                          const std::vector<ReplacementMark>& journal, Day today) {
    std::unordered_map<std::string, std::size_t> byIdentity;
    std::unordered_map<int, std::size_t> byId;
    for (std::size_t i = 0; i < printers.size(); ++i) {
        byIdentity.emplace(printerIdentity(printers[i].computer, printers[i].printer), i);
        byId.emplace(printers[i].id, i);
    }
    std::vector<std::vector<LocalSeconds>> moments(printers.size());
    for (const HistoryEventRecord& e : history.events()) {
        auto it = byId.find(e.printerId);
        if (it == byId.end() || dayOf(e.at) > today)
            continue;
        auto& list = moments[it->second];
        if (e.kind == HistoryEvent::Replacement)
            list.push_back(e.at);
        else if (!list.empty())
            list.pop_back();
    }
    std::vector<std::multiset<Day>> recordedDays(printers.size());
    for (std::size_t i = 0; i < printers.size(); ++i)
        for (LocalSeconds at : moments[i])
            recordedDays[i].insert(dayOf(at));
    for (const ReplacementMark& mark : journal) {
        auto it = byIdentity.find(printerIdentity(mark.computer, mark.printer));
        if (it == byIdentity.end() || mark.day > today)
            continue;
        auto& days = recordedDays[it->second];
        if (auto same = days.find(mark.day); same != days.end())
            days.erase(same); // the history has this replacement, to the second
        else
            moments[it->second].push_back(mark.day * kSecondsPerDay);
    }
    for (auto& list : moments)
        std::sort(list.begin(), list.end());
    return moments;
}

} // namespace

namespace {

constexpr Day kAverageDays = 30;

// Starts each printer's figures: its name, its count of replacements, and a page count for each cartridge.
// Replacements at one moment bound one cartridge (a cartridge of no time has no pages of its own), so the moments
// are left without repeats.
std::vector<CartridgeFigures> startFigures(const std::vector<HistoryPrinter>& printers,
                                           std::vector<std::vector<LocalSeconds>>& replacements) {
    std::vector<CartridgeFigures> figures(printers.size());
    for (std::size_t i = 0; i < printers.size(); ++i) {
        figures[i].name = printerName(printers[i]);
        figures[i].replacements = static_cast<int>(replacements[i].size());
        auto& moments = replacements[i];
        moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
        figures[i].pagesPerCartridge.assign(moments.size(), 0);
    }
    return figures;
}

// The first day whose pages count: the earliest of the last kAverageDays days, the first replacement, and the
// history's first day (so that each printer's first record is known: a cartridge put in before it has pages the
// history never saw).
Day firstDayToRead(HistoryStore& history, const std::vector<std::vector<LocalSeconds>>& replacements, Day today) {
    Day from = today - (kAverageDays - 1);
    for (const auto& moments : replacements)
        if (!moments.empty())
            from = std::min(from, dayOf(moments.front()));
    if (const std::optional<Day> first = history.firstDay())
        from = std::min(from, *first);
    return from;
}

// What the history's days say of a printer's use: its first day with a record, and its pages over the last
// kAverageDays days with the first of those days that has a record.
struct PrinterUse {
    Day firstSeen;
    Day firstRecent;
    std::int64_t recentPages = 0;
};

// Counts each printer's pages from `from` to today to the cartridge in place when they were printed (none before
// the first replacement), and returns each printer's use. A day on which a replacement fell between loads is
// split at it, load by load.
std::vector<PrinterUse> countCartridgePages(HistoryStore& history, const std::vector<HistoryPrinter>& printers,
                                            const std::vector<std::vector<LocalSeconds>>& replacements, Day from,
                                            Day today, std::vector<CartridgeFigures>& figures) {
    std::unordered_map<int, std::size_t> byId;
    for (std::size_t i = 0; i < printers.size(); ++i)
        byId.emplace(printers[i].id, i);
    std::set<std::pair<std::size_t, Day>> splitDays;
    for (std::size_t i = 0; i < printers.size(); ++i)
        for (LocalSeconds at : replacements[i])
            if (at % kSecondsPerDay != 0)
                splitDays.emplace(i, dayOf(at));
    // The cartridge in place at a moment: the last replacement at or before it.
    auto addPages = [&](std::size_t i, LocalSeconds at, std::int64_t pages) {
        const auto& moments = replacements[i];
        auto after = std::upper_bound(moments.begin(), moments.end(), at);
        if (after != moments.begin())
            figures[i].pagesPerCartridge[static_cast<std::size_t>(after - moments.begin() - 1)] += pages;
    };
    std::vector<PrinterUse> use(printers.size(), PrinterUse{today + 1, today + 1, 0});
    history.forEachDay(from, today, [&](Day day, int printerId, std::int64_t pages) {
        auto it = byId.find(printerId);
        if (it == byId.end())
            return;
        const std::size_t i = it->second;
        use[i].firstSeen = std::min(use[i].firstSeen, day);
        if (day > today - kAverageDays) {
            use[i].recentPages += pages;
            use[i].firstRecent = std::min(use[i].firstRecent, day);
        }
        if (!splitDays.count({i, day}))
            addPages(i, day * kSecondsPerDay, pages);
    });
    for (const auto& [i, day] : splitDays)
        history.forEachLoad(printers[i].id, day * kSecondsPerDay, (day + 1) * kSecondsPerDay - 1,
                            [&, i = i](LocalSeconds at, std::int64_t pages) { addPages(i, at, pages); });
    return use;
}

// Ends a printer's figures: the cartridge in place, the averages and the forecast. `moments` are its replacements.
void finishFigures(CartridgeFigures& f, const std::vector<LocalSeconds>& moments, const PrinterUse& use, Day today) {
    if (!f.pagesPerCartridge.empty()) {
        f.currentPages = f.pagesPerCartridge.back();
        f.pagesPerCartridge.pop_back();
    }
    // Used-up cartridges put in before the printer's first record are left out: their count is partial.
    std::size_t known = 0;
    while (known < f.pagesPerCartridge.size() && dayOf(moments[known]) < use.firstSeen)
        ++known;
    f.pagesPerCartridge.erase(f.pagesPerCartridge.begin(),
                              f.pagesPerCartridge.begin() + static_cast<std::ptrdiff_t>(known));
    if (!f.pagesPerCartridge.empty()) {
        std::int64_t sum = 0;
        for (std::int64_t p : f.pagesPerCartridge)
            sum += p;
        f.averagePerCartridge = sum / static_cast<std::int64_t>(f.pagesPerCartridge.size());
    }
    // An average needs records on more than one day.
    if (use.firstRecent < today)
        f.averagePerDay = static_cast<double>(use.recentPages) / static_cast<double>(today - use.firstRecent + 1);
    if (f.averagePerCartridge && f.averagePerDay && *f.averagePerDay > 0) {
        const double left = static_cast<double>(std::max<std::int64_t>(0, *f.averagePerCartridge - f.currentPages));
        f.nextReplacement = today + static_cast<Day>(std::ceil(left / *f.averagePerDay));
    }
}

} // namespace

std::vector<CartridgeFigures> cartridgeFigures(HistoryStore& history, const std::vector<ReplacementMark>& journal,
                                               Day today) {
    const std::vector<HistoryPrinter> printers = history.printers();
    std::vector<std::vector<LocalSeconds>> replacements = replacementMoments(history, printers, journal, today);
    std::vector<CartridgeFigures> result = startFigures(printers, replacements);
    const Day from = firstDayToRead(history, replacements, today);
    const std::vector<PrinterUse> use = countCartridgePages(history, printers, replacements, from, today, result);
    for (std::size_t i = 0; i < printers.size(); ++i)
        finishFigures(result[i], replacements[i], use[i], today);
    std::sort(result.begin(), result.end(),
              [](const CartridgeFigures& a, const CartridgeFigures& b) { return namesBefore(a.name, b.name); });
    return result;
}

std::vector<ReplacementMark> journalMarks(const std::vector<std::vector<std::string>>& rows,
                                          const std::string& datePattern) {
    std::vector<ReplacementMark> marks;
    for (const auto& row : rows) {
        if (row.size() < 9)
            continue;
        const std::string& date = row[8];
        std::optional<Day> day = parseIsoDay(date);
        if (!day && !date.empty()) {
            std::tm tm{};
            const char* end = strptime(date.c_str(), datePattern.c_str(), &tm);
            if (end && *end == '\0') {
                // strptime takes "31.02" at its word: the date is read back strictly.
                char iso[32];
                std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
                day = parseIsoDay(iso);
            }
        }
        if (day)
            marks.push_back({row[1], row[2], *day});
    }
    return marks;
}

std::string unpricedLine(std::int64_t pages) {
    return "без цены: " + std::to_string(pages) + " стр.";
}

std::string statisticsText(const Statistics& statistics) {
    const bool priced = statistics.priced;
    std::string out = groupTitle(statistics.grouping) + "\t" + kPagesTitle;
    out += priced ? std::string("\t") + kCostTitle + "\n" : "\n";
    for (const GroupPages& row : statistics.rows) {
        out += oneLine(row.name) + "\t" + std::to_string(row.pages);
        if (priced)
            out += "\t" + (row.cost ? roublesText(*row.cost) : std::string());
        out += "\n";
    }
    out += std::string(kTotalRow) + "\t" + std::to_string(statistics.total);
    out += priced ? "\t" + roublesText(statistics.cost) + "\n" : "\n";
    if (priced && statistics.unpricedPages != 0)
        out += unpricedLine(statistics.unpricedPages) + "\n";
    return out;
}

std::string statisticsCsv(const Statistics& statistics) {
    const bool priced = statistics.priced;
    const std::string separator = LocaleFormat::current().decimalSeparator;
    auto money = [&](Kopecks amount) {
        std::string text = roublesText(amount);
        // Bare, as counts are: a negative amount stays a number for the spreadsheet.
        return text.replace(text.find('.'), 1, separator);
    };
    std::string out = "\xEF\xBB\xBF";
    out += reports::csvField(groupTitle(statistics.grouping)) + ";" + kPagesTitle;
    out += priced ? std::string(";") + kCostTitle + "\r\n" : "\r\n";
    for (const GroupPages& row : statistics.rows) {
        out += reports::csvField(row.name) + ";" + reports::csvField(std::to_string(row.pages));
        if (priced)
            out += ";" + (row.cost ? money(*row.cost) : std::string());
        out += "\r\n";
    }
    out += std::string(kTotalRow) + ";" + std::to_string(statistics.total);
    out += priced ? ";" + money(statistics.cost) + "\r\n" : "\r\n";
    if (priced && statistics.unpricedPages != 0)
        out += reports::csvField(unpricedLine(statistics.unpricedPages)) + "\r\n";
    return out;
}

} // namespace pt::history
