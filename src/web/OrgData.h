#pragma once
// The web view's page "Организация": the organisation's statistics from the central database, the figures of
// --stats --org.

#include "central/OrgStatistics.h"
#include "history/CalendarDay.h"

#include <filesystem>
#include <string>

namespace pt::web {

/// The page's answer when system.ini names no central server.
inline constexpr const char* kCentralNotConfigured =
    "Центральный сервер не настроен: укажите его адрес (url) в разделе [central] файла system.ini или в окне "
    "настроек, раздел «Центральный сервер».";

/// Without a central server in the program folder's system.ini [central]: {"configured": false, "message"}.
/// Otherwise {"configured": true, "from", "to", "by", "officeTitle", "groupTitle" (null by office), "pagesTitle",
/// "totalTitle", "rows": [{"office", "name" (null by office), "pages"}], "total"}, read through the same code as
/// --stats --org. Raises pt::Error saying why when the central server does not answer.
std::string orgStatisticsJson(const std::filesystem::path& programFolder, const history::Period& period,
                              const central::OrgGrouping& grouping, const std::string& by);

} // namespace pt::web
