/*
 * Reads the [snmp] settings from system.ini in the program folder, expands the given range into
 * targets, polls them at the current time and returns only the readings that answered and reported
 * the Printer MIB.
 */
#include "snmp/Discovery.h"

#include "snmp/PollTarget.h"
#include "snmp/PrinterPoll.h"
#include "snmp/SnmpSettings.h"

#include <ctime>

namespace pt::snmp {

std::vector<PrinterReading> discoverPrinters(const std::filesystem::path& programFolder, std::string_view range,
                                             const std::atomic<bool>* stop) {
    const SnmpSettings settings = SnmpSettings::fromSystemIni(programFolder / "system.ini");
    const std::vector<PollTarget> targets = expandList(range);
    std::vector<PrinterReading> found;
    // The poll's result is a temporary that lives for the whole loop, so each kept reading can be
    // moved out of it.
    for (PrinterReading& r : pollPrinters(targets, settings, static_cast<std::int64_t>(std::time(nullptr)), stop))
        if (r.answered && r.printerMib)
            found.push_back(std::move(r));
    return found;
}

} // namespace pt::snmp
