#pragma once
// The network printers' part of a load: the readings it takes (a fresh poll's, or the stored ones as silent),
// the reports it feeds the load's stages, and the warnings the printers' own state gives.

#include "history/Warnings.h"
#include "snmp/PrinterReading.h"
#include "store/IngestionPass.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace pt {

class NetworkLoad {
public:
    /// `fresh`: the readings of a poll run for this load; without one, the printers system.ini names load with
    /// their stored values, as printers that did not answer.
    NetworkLoad(const std::filesystem::path& programFolder, std::optional<std::vector<snmp::PrinterReading>> fresh);

    /// The reports the load's stages take beside the report files.
    const std::vector<PolledReport>& reports() const { return m_reports; }
    /// Marks the network printers among the loaded ones: silence is "нет ответа" for them, and a printer that did
    /// not answer keeps its row without a "файл не прочитан".
    void mark(std::vector<LoadedPrinter>& loaded) const;
    /// Low toner (at or under [warnings] toner_percent) and errors of the printers that answered.
    std::vector<history::PrinterWarning> warnings() const;

private:
    std::filesystem::path m_home;
    std::vector<snmp::PrinterReading> m_readings;
    std::vector<PolledReport> m_reports;
};

} // namespace pt
