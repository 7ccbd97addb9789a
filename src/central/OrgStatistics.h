#pragma once
// The organisation's statistics: every office's pages in a period, from the central database.

#include "history/Statistics.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pt::central {

class PgConnection;
struct CentralSettings;

/// The groups of the organisation's statistics: an office's own groupings, or whole offices.
struct OrgGrouping {
    bool byOffice = false;
    history::Grouping grouping = history::Grouping::Printer; ///< when not byOffice
};
/// "office", or a grouping of the office's statistics, as on the command line.
std::optional<OrgGrouping> orgGroupingFromName(std::string_view name);

/// The office's column title.
inline constexpr const char* kOfficeTitle = "Офис";

struct OrgRow {
    std::string office;
    std::string name; ///< the group as the office's own statistics names it; empty by office
    std::int64_t pages = 0;
};

struct OrgStatistics {
    history::Period period;
    OrgGrouping grouping;
    /// Offices in name order; in each, the groups as the office's own statistics orders them (most pages
    /// first). Each office's groups and names are those of its own --stats.
    std::vector<OrgRow> rows;
    std::int64_t total = 0;
};

/// The period's pages of every office that sent any, grouped as asked.
OrgStatistics queryOrgStatistics(PgConnection& conn, const history::Period& period, OrgGrouping grouping);

/// What --stats --org and the web view's page "Организация" answer: connects with the settings, brings the tables
/// up to date and reads the period's figures. Raises pt::Error saying why the server did not answer.
OrgStatistics fetchOrgStatistics(const CentralSettings& settings, const history::Period& period,
                                 OrgGrouping grouping);

/// The same figures as an office's statistics for the statistics window: each row named "office — group" (or
/// the office alone by office), no bars, no prices.
history::Statistics asStatistics(const OrgStatistics& statistics);

/// The table as text for --stats --org: "Офис", the group's column unless by office, "Страниц"; one
/// tab-separated line per row; the total last.
std::string orgStatisticsText(const OrgStatistics& statistics);

} // namespace pt::central
