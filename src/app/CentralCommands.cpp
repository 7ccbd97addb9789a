/*
 * Runs the two command-line modes that talk to the central server: its status check and the
 * organisation-wide statistics. Both read the [central] settings from system.ini in the program
 * folder and stop with a message when no server is set. The status check tries a connection and
 * records the outcome in the history database's central queue, as up or as down with the error. It
 * then prints the queue's status text and returns 1 when the server could not be reached or that
 * text could not be read.
 */
#include "app/CentralCommands.h"

#include "app/CommandModes.h"
#include "app/Commands.h"
#include "central/CentralPush.h"
#include "central/CentralSchema.h"
#include "central/CentralSettings.h"
#include "central/OrgStatistics.h"
#include "central/PgConnection.h"
#include "history/HistoryStore.h"
#include "store/SqliteDatabase.h"

#include <ostream>

namespace pt {
namespace {

constexpr const char* kNotSet = "центральный сервер не задан: укажите url в разделе [central] файла system.ini";

} // namespace

int runCentralStatus(CommandContext& c) {
    const auto settings = central::CentralSettings::fromSystemIni(c.home / "system.ini");
    if (!settings.enabled()) {
        c.io.out << kNotSet << std::endl;
        return 0;
    }
    const auto historyFile = history::HistoryStore::fileIn(c.home);
    bool reached = true;
    try {
        central::PgConnection conn(settings.url);
        std::error_code ec;
        // The up mark is written only when the history file already exists.
        if (std::filesystem::exists(historyFile, ec)) {
            SqliteDatabase db(historyFile, false);
            central::CentralQueue(db).markUp();
        }
    } catch (const std::exception& e) {
        reached = false;
        // If recording the down state fails too, that failure is dropped, so the status text below
        // is still printed.
        try {
            history::HistoryStore history(historyFile);
            central::CentralQueue(*history.database(true)).markDown(history.now(), e.what());
        } catch (const std::exception&) {
            // The status below still says why, from the connection's own failure.
        }
    }
    try {
        c.io.out << central::statusText(historyFile) << std::endl;
    } catch (const std::exception& e) {
        c.io.err << kCommandPrefix << e.what() << std::endl;
        return 1;
    }
    return reached ? 0 : 1;
}

int runOrgStats(CommandContext& c) {
    const CommandLine& cl = c.commandLine;
    const auto settings = central::CentralSettings::fromSystemIni(c.home / "system.ini");
    if (!settings.enabled()) {
        c.io.err << kCommandPrefix << kNotSet << std::endl;
        return 1;
    }
    try {
        // These optionals are read without checks because parse accepts --stats only with two
        // dates that parse, and --by only with a name orgGroupingFromName knows.
        const history::Period period{*history::parseIsoDay(cl.statsFrom), *history::parseIsoDay(cl.statsTo)};
        c.io.out << central::orgStatisticsText(
            central::fetchOrgStatistics(settings, period, *central::orgGroupingFromName(cl.statsBy)));
        c.io.out.flush();
        return 0;
    } catch (const std::exception& e) {
        c.io.err << kCommandPrefix << e.what() << std::endl;
        return 1;
    }
}

} // namespace pt
