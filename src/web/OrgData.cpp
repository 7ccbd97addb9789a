/*
 * Builds the organisation's statistics as one JSON object, reading the central settings from the
 * program folder's system.ini anew on each call.
 */
#include "web/OrgData.h"

#include "central/CentralSettings.h"
#include "web/Json.h"

namespace pt::web {

std::string orgStatisticsJson(const std::filesystem::path& programFolder, const history::Period& period,
                              const central::OrgGrouping& grouping, const std::string& by) {
    const auto settings = central::CentralSettings::fromSystemIni(programFolder / "system.ini");
    JsonWriter json;
    json.beginObject().key("configured").boolean(settings.enabled());
    // Without a central server the answer ends at configured false plus the message, and no server
    // is asked.
    if (!settings.enabled()) {
        json.key("message").value(kCentralNotConfigured).endObject();
        return json.take();
    }
    // Fetched before anything more is written, so a server failure raises out of here and the
    // partly written object is discarded.
    const central::OrgStatistics s = central::fetchOrgStatistics(settings, period, grouping);
    json.key("from")
        .value(history::isoText(period.from))
        .key("to")
        .value(history::isoText(period.to))
        .key("by")
        .value(by)
        .key("officeTitle")
        .value(central::kOfficeTitle)
        .key("groupTitle");
    // By office, the group title and each row's name are null, so both layouts keep the same keys.
    if (grouping.byOffice)
        json.null();
    else
        json.value(history::groupTitle(grouping.grouping));
    json.key("pagesTitle").value(history::kPagesTitle).key("totalTitle").value(history::kTotalRow);
    json.key("rows").beginArray();
    for (const central::OrgRow& row : s.rows) {
        json.beginObject().key("office").value(row.office).key("name");
        if (grouping.byOffice)
            json.null();
        else
            json.value(row.name);
        json.key("pages").value(row.pages).endObject();
    }
    json.endArray().key("total").value(s.total).endObject();
    return json.take();
}

} // namespace pt::web
