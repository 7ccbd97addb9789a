#pragma once
// What the Printer MIB (RFC 3805) and the Host Resources MIB (RFC 2790) say of a printer, in our words: its
// state from hrPrinterStatus and hrPrinterDetectedErrorState, its supplies and their levels.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pt::snmp {

/// One row of prtMarkerSuppliesTable.
struct Supply {
    std::string description;      ///< prtMarkerSuppliesDescription, decoded to UTF-8
    int type = 0;                 ///< prtMarkerSuppliesType (3 toner, 4 waste toner, 9 drum, 21 toner cartridge, ...)
    std::int64_t maxCapacity = 0; ///< prtMarkerSuppliesMaxCapacity: -1 other, -2 unknown
    std::int64_t level = 0;       ///< prtMarkerSuppliesLevel: -1 other, -2 unknown, -3 some remaining
    bool operator==(const Supply&) const = default;
};

/// The level as a whole percentage of the capacity; empty for a special level (-1, -2, -3) or a capacity of 0
/// or less, which is never divided by. Capped at 100.
std::optional<int> supplyPercent(const Supply& supply);

/// "8 %", "есть" (-3, some remaining) or "нет данных" (-1, -2, or no capacity to divide by).
std::string supplyLevelText(const Supply& supply);

/// "description level", as the supplies list shows each supply.
std::string supplyText(const Supply& supply);

/// Every supply's text joined by "; ".
std::string suppliesText(const std::vector<Supply>& supplies);

/// Toner or ink (types toner, ink, ink cartridge, toner cartridge), the supplies the "Тонер" column speaks of.
bool isToner(const Supply& supply);

/// The toner or ink lowest in percent (a colour printer's lowest colour); without any percentage the first toner
/// or ink; none when the printer lists neither.
std::optional<Supply> lowestToner(const std::vector<Supply>& supplies);

/// The error bits of hrPrinterDetectedErrorState (bit 0 is the first octet's high bit) in Russian, in bit order:
/// "мало бумаги", "нет бумаги", "замятие", ...
std::vector<std::string> detectedConditions(const std::string& errorState);

/// True for a condition that stops printing (no paper, jam, door open, ...), false for a notice (low paper,
/// low toner, output nearly full, maintenance overdue).
bool isErrorCondition(const std::string& condition);

/// The printer's state in a few words: its stopping conditions when it has any ("замятие, нет бумаги"), else the
/// status ("готов", "печатает", "прогрев", "ошибка" for other(1), "неизвестно") followed by its notices
/// ("готов, мало бумаги"). hrPrinterStatus 0 means not reported.
std::string stateText(int printerStatus, const std::string& errorState);

/// The stopping conditions joined by ", ": what "ошибка принтера: ..." names; empty when it prints.
std::string errorText(int printerStatus, const std::string& errorState);

} // namespace pt::snmp
