#include "central/OrgStatistics.h"

#include "central/CentralSchema.h"
#include "central/CentralSettings.h"
#include "central/PgConnection.h"
#include "common/Text.h"
#include "history/Departments.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace pt::central {
namespace {

int monthIndex(history::Day day) {
    const history::Date d = history::dateOf(day);
    return d.year * 12 + d.month - 1;
}

bool namesBefore(const std::string& a, const std::string& b) {
    if (int c = text::compareNames(a, b))
        return c < 0;
    return a < b;
}

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}

struct CentralPrinter {
    int id = 0;
    std::string computer, printer, kind, computerKey, kindKey, department;
};

// The period's pages of each office's printers: whole months from the monthly sums, the days at either end
// from the daily sums.
std::map<std::string, std::unordered_map<int, std::int64_t>> printerPages(PgConnection& conn,
                                                                          const history::Period& period) {
    history::Day firstWhole =
        history::monthStart(period.from) == period.from ? period.from : history::nextMonthStart(period.from);
    history::Day endWhole = history::monthStart(period.to + 1); // first day after the last whole month
    std::string sql;
    std::vector<std::optional<std::string>> params;
    if (firstWhole < endWhole) {
        sql = "SELECT office, printer_id, sum(pages) FROM ("
              "SELECT office, printer_id, pages FROM pagetally.monthly_pages WHERE month BETWEEN $1 AND $2 "
              "UNION ALL SELECT office, printer_id, pages FROM pagetally.daily_pages "
              "WHERE day BETWEEN $3 AND $4 OR day BETWEEN $5 AND $6) s GROUP BY office, printer_id";
        params = {std::to_string(monthIndex(firstWhole)),
                  std::to_string(monthIndex(endWhole - 1)),
                  std::to_string(period.from),
                  std::to_string(firstWhole - 1),
                  std::to_string(endWhole),
                  std::to_string(period.to)};
    } else {
        sql = "SELECT office, printer_id, sum(pages) FROM pagetally.daily_pages WHERE day BETWEEN $1 AND $2 "
              "GROUP BY office, printer_id";
        params = {std::to_string(period.from), std::to_string(period.to)};
    }
    std::map<std::string, std::unordered_map<int, std::int64_t>> result;
    PgRows rows = conn.exec(sql, params);
    for (int i = 0; i < rows.count(); ++i)
        result[rows.text(i, 0)][static_cast<int>(rows.integer(i, 1))] += rows.integer(i, 2);
    return result;
}

} // namespace

std::optional<OrgGrouping> orgGroupingFromName(std::string_view name) {
    if (name == "office")
        return OrgGrouping{true, history::Grouping::Printer};
    if (auto g = history::groupingFromName(name))
        return OrgGrouping{false, *g};
    return std::nullopt;
}

OrgStatistics queryOrgStatistics(PgConnection& conn, const history::Period& period, OrgGrouping grouping) {
    OrgStatistics s;
    s.period = period;
    s.grouping = grouping;
    if (period.to < period.from)
        return s;
    const auto pages = printerPages(conn, period);
    std::map<std::string, std::vector<CentralPrinter>> printers;
    if (!grouping.byOffice) {
        PgRows rows = conn.exec("SELECT office, printer_id, computer, printer, kind, computer_key, kind_key, "
                                "department FROM pagetally.printers ORDER BY office, printer_id");
        for (int i = 0; i < rows.count(); ++i)
            printers[rows.text(i, 0)].push_back({static_cast<int>(rows.integer(i, 1)), rows.text(i, 2), rows.text(i, 3),
                                                 rows.text(i, 4), rows.text(i, 5), rows.text(i, 6), rows.text(i, 7)});
    }
    std::vector<std::string> offices;
    for (const auto& [office, byPrinter] : pages)
        offices.push_back(office);
    std::sort(offices.begin(), offices.end(), namesBefore);
    for (const std::string& office : offices) {
        const auto& byPrinter = pages.at(office);
        if (grouping.byOffice) {
            std::int64_t sum = 0;
            for (const auto& [id, p] : byPrinter)
                sum += p;
            s.rows.push_back({office, {}, sum});
            s.total += sum;
            continue;
        }
        // The groups as the office's own statistics makes them: by the same keys, named after the printer
        // with the lowest id.
        std::unordered_map<std::string, std::size_t> groupByKey;
        std::vector<OrgRow> groups;
        std::vector<bool> seen;
        for (const CentralPrinter& p : printers[office]) {
            const std::string key = grouping.grouping == history::Grouping::Printer    ? std::to_string(p.id)
                                    : grouping.grouping == history::Grouping::Computer ? p.computerKey
                                    : grouping.grouping == history::Grouping::Department
                                        ? "\n" + text::foldCase(p.department)
                                        : p.kindKey;
            auto [it, added] = groupByKey.emplace(key, groups.size());
            if (added) {
                groups.push_back({office,
                                  grouping.grouping == history::Grouping::Printer    ? p.computer + "\\" + p.printer
                                  : grouping.grouping == history::Grouping::Computer ? p.computer
                                  : grouping.grouping == history::Grouping::Department
                                      ? (p.department.empty() ? history::DepartmentBook::kNoDepartment : p.department)
                                      : p.kind,
                                  0});
                seen.push_back(false);
            }
            if (auto found = byPrinter.find(p.id); found != byPrinter.end()) {
                groups[it->second].pages += found->second;
                seen[it->second] = true;
            }
        }
        std::vector<OrgRow> shown;
        for (std::size_t g = 0; g < groups.size(); ++g)
            if (seen[g])
                shown.push_back(std::move(groups[g]));
        std::sort(shown.begin(), shown.end(), [](const OrgRow& a, const OrgRow& b) {
            if (a.pages != b.pages)
                return a.pages > b.pages;
            return namesBefore(a.name, b.name);
        });
        for (OrgRow& row : shown) {
            s.total += row.pages;
            s.rows.push_back(std::move(row));
        }
    }
    return s;
}

OrgStatistics fetchOrgStatistics(const CentralSettings& settings, const history::Period& period,
                                 OrgGrouping grouping) {
    PgConnection conn(settings.url);
    migrateSchema(conn);
    return queryOrgStatistics(conn, period, grouping);
}

history::Statistics asStatistics(const OrgStatistics& statistics) {
    history::Statistics s;
    s.period = statistics.period;
    s.grouping = statistics.grouping.grouping;
    s.bars.step = history::stepFor(statistics.period);
    for (const OrgRow& row : statistics.rows)
        s.rows.push_back({row.name.empty() ? row.office : row.office + " — " + row.name, row.pages, std::nullopt, 0});
    s.total = statistics.total;
    return s;
}

std::string orgStatisticsText(const OrgStatistics& statistics) {
    const bool byOffice = statistics.grouping.byOffice;
    std::string out = std::string(kOfficeTitle) + "\t";
    if (!byOffice)
        out += history::groupTitle(statistics.grouping.grouping) + "\t";
    out += std::string(history::kPagesTitle) + "\n";
    for (const OrgRow& row : statistics.rows) {
        out += oneLine(row.office) + "\t";
        if (!byOffice)
            out += oneLine(row.name) + "\t";
        out += std::to_string(row.pages) + "\n";
    }
    out += std::string(history::kTotalRow) + (byOffice ? "\t" : "\t\t") + std::to_string(statistics.total) + "\n";
    return out;
}

} // namespace pt::central
