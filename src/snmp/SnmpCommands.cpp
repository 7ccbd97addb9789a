/*
 * Runs the command-line poll and discovery through the core calls, prints one line per printer on
 * out, and turns any exception into a message on err and exit code 1. Poll returns 0 only when
 * every configured printer answered. Discovery returns 0 whenever the range was probed, found or
 * not.
 */
#include "snmp/SnmpCommands.h"

#include "snmp/Discovery.h"
#include "snmp/NetworkPrinters.h"
#include "snmp/PollTarget.h"
#include "snmp/SnmpSettings.h"

#include <ctime>
#include <ostream>

namespace pt::snmp {

int runSnmpPoll(const std::filesystem::path& programFolder, std::ostream& out, std::ostream& err) {
    std::vector<PrinterReading> readings;
    try {
        readings = pollConfigured(programFolder, static_cast<std::int64_t>(std::time(nullptr)));
    } catch (const std::exception& e) {
        err << "pagetally-server: " << e.what() << std::endl;
        return 1;
    }
    // An empty result means no printer is configured, and it counts as a failure.
    if (readings.empty()) {
        err << "pagetally-server: сетевые принтеры не заданы (параметр printers раздела [snmp] файла "
            << (programFolder / "system.ini").string() << ")" << std::endl;
        return 1;
    }
    bool all = true;
    for (const PrinterReading& r : readings) {
        out << pollLine(r) << "\n";
        // One silent printer makes the exit code 1, but every line is still printed first.
        all = all && r.answered;
    }
    out << std::flush;
    return all ? 0 : 1;
}

int runSnmpDiscover(const std::filesystem::path& programFolder, std::string_view range, bool add, std::ostream& out,
                    std::ostream& err) {
    std::vector<PrinterReading> found;
    try {
        found = discoverPrinters(programFolder, range);
        for (const PrinterReading& r : found)
            out << discoveryLine(r) << "\n";
        out << std::flush;
        // The lines are printed before adding, so if adding throws, they stay shown and 1 is
        // returned.
        if (add && !found.empty()) {
            std::vector<PollTarget> targets;
            for (const PrinterReading& r : found)
                targets.push_back(r.target);
            addToConfigured(programFolder, targets);
        }
    } catch (const std::exception& e) {
        err << "pagetally-server: " << e.what() << std::endl;
        return 1;
    }
    // The count goes to err, leaving only discovery lines on out.
    err << "найдено принтеров: " << found.size() << std::endl;
    return 0;
}

} // namespace pt::snmp
