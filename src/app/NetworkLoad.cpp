/*
 * Holds one load's network-printer readings, either a fresh poll's or the stored values of the
 * configured printers, and derives the polled reports from them once, in the constructor. mark and
 * warnings work from those same readings, so each object reflects a single snapshot.
 */
#include "app/NetworkLoad.h"

#include "snmp/NetworkPrinters.h"

#include <set>

namespace pt {

NetworkLoad::NetworkLoad(const std::filesystem::path& programFolder,
                         std::optional<std::vector<snmp::PrinterReading>> fresh)
    : m_home(programFolder), m_readings(fresh ? std::move(*fresh) : snmp::storedConfigured(programFolder)),
      m_reports(snmp::polledReports(m_readings)) {}

void NetworkLoad::mark(std::vector<LoadedPrinter>& loaded) const {
    std::set<std::string> names;
    for (const PolledReport& r : m_reports)
        names.insert(r.printer);
    for (LoadedPrinter& p : loaded) {
        // Only rows of the network computer whose printer has a polled report are marked; a row of
        // another computer with the same printer name is left alone.
        if (p.computer != snmp::kNetworkComputer || !names.count(p.printer))
            continue;
        p.network = true;
        p.fileUnread = false;
    }
}

std::vector<history::PrinterWarning> NetworkLoad::warnings() const {
    const int tonerPercent = snmp::tonerPercentSetting(m_home / "system.ini");
    const std::vector<std::string> names = snmp::rowNames(m_readings);
    std::vector<history::PrinterWarning> out;
    for (std::size_t i = 0; i < m_readings.size(); ++i) {
        const auto w = snmp::deviceWarning(m_readings[i], tonerPercent);
        if (!w)
            continue;
        // names comes from the same readings, so names[i] is the row of m_readings[i]; every
        // device warning that is not low toner counts as a printer error.
        out.push_back({snmp::kNetworkComputer, names[i],
                       w->kind == snmp::DeviceWarning::Kind::LowToner ? history::WarningKind::LowToner
                                                                      : history::WarningKind::PrinterError,
                       w->text, w->cause});
    }
    return out;
}

} // namespace pt
