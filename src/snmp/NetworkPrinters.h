#pragma once
// The network printers between polls: their readings kept in bdd/snmp.ini, the rows and lines made of them, and
// the warnings their supplies and state give.

#include "snmp/PrinterReading.h"
#include "snmp/SnmpSettings.h"
#include "store/IngestionPass.h"
#include "store/Table.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pt::snmp {

/// The computer name of every network printer's row.
inline constexpr const char* kNetworkComputer = "Сеть";
/// The state of a printer that did not answer the last poll.
inline constexpr const char* kNoAnswer = "нет ответа";
/// The count column of a printer that reports no lifetime counter.
inline constexpr const char* kNotReported = "не сообщается";

/// bdd/snmp.ini: one section per address with what the printer last answered (name, model, serial, pages,
/// state, supplies, when, and whether the last poll reached it). Written whole and atomically.
class ReadingsFile {
public:
    explicit ReadingsFile(std::filesystem::path file) : m_file(std::move(file)) {}
    static ReadingsFile in(const std::filesystem::path& programFolder);
    const std::filesystem::path& file() const { return m_file; }

    /// Every printer the file holds, in its order; a missing or unreadable file holds none.
    std::vector<PrinterReading> load() const;
    /// Replaces the file with these readings.
    void save(const std::vector<PrinterReading>& readings) const;

private:
    std::filesystem::path m_file;
};

/// A poll's readings with what the file knew of the printers that did not answer: their last name, model,
/// serial, pages, supplies and time stand (answered stays false). In the poll's order.
std::vector<PrinterReading> withStored(const std::vector<PrinterReading>& poll,
                                       const std::vector<PrinterReading>& stored);

/// The printer names of the rows, one per reading: sysName, or the address when it is empty; a name that two
/// printers share gets its address in brackets ("LaserJet (192.168.1.7)").
std::vector<std::string> rowNames(const std::vector<PrinterReading>& readings);

/// What the load takes from the readings: an answering printer's count (empty when it reports none), a silent
/// one's row kept as stored; a printer that never answered has no row.
std::vector<PolledReport> polledReports(const std::vector<PrinterReading>& readings);

/// One --snmp-poll line: address, name, model, serial, pages, state, supplies, tab-separated; "нет ответа" as
/// the state of a printer that did not answer.
std::string pollLine(const PrinterReading& reading);

/// One --snmp-discover line: address, name, model, serial, pages, tab-separated.
std::string discoveryLine(const PrinterReading& reading);

/// A warning that a printer's own state gives.
struct DeviceWarning {
    enum class Kind { LowToner, PrinterError };
    Kind kind;
    std::string text;  ///< "мало тонера: Чёрный 8 %", "ошибка принтера: замятие"
    std::string cause; ///< what must change for a hidden warning to come back
};

/// The answering printer's warning: an error that stops it first, else its lowest toner at or under
/// tonerPercent. None for a printer that did not answer.
std::optional<DeviceWarning> deviceWarning(const PrinterReading& reading, int tonerPercent);

/// [warnings] toner_percent of system.ini (default 10; a value outside 0...100 gives the default).
int tonerPercentSetting(const std::filesystem::path& systemIni);

/// The "Тонер" column: the lowest toner or ink ("Чёрный 8 %"), empty when the printer lists none.
std::string tonerText(const PrinterReading& reading);

/// The row's tooltip: address, model, serial, state and every supply, a line each.
std::string detailsText(const PrinterReading& reading);

/// Polls the printers of system.ini [snmp] and returns the readings completed with the stored ones (withStored);
/// saves them in the readings file of the program folder. Blocks for the poll (see pollPrinters); takes no lock
/// of the load. Raises Error for settings that cannot be read.
std::vector<PrinterReading> pollConfigured(const std::filesystem::path& programFolder, std::int64_t now,
                                           const std::atomic<bool>* stop = nullptr);

/// The readings file's printers that system.ini still names, as a load without a fresh poll sees them: none
/// answered this time.
std::vector<PrinterReading> storedConfigured(const std::filesystem::path& programFolder);

/// A network printer as the grid and the supplies window show it: its row's printer name and its last reading
/// (answered says whether the last poll reached it).
struct KnownPrinter {
    std::string printer;
    PrinterReading reading;
};

/// The printers system.ini names that ever answered, with their last readings, in the list's order.
std::vector<KnownPrinter> knownPrinters(const std::filesystem::path& programFolder);

/// The rows with the toner column added (tonerText for the rows of known network printers, empty for the rest);
/// the rows as they are when no network printer is known.
std::vector<Row> withTonerColumn(std::vector<Row> rows, const std::vector<KnownPrinter>& known);

/// The found printers' addresses added to system.ini [snmp] printers (those already listed are not repeated).
void addToConfigured(const std::filesystem::path& programFolder, const std::vector<PollTarget>& found);

} // namespace pt::snmp
