/*
 * Turns raw Printer MIB values into Russian text and judgements. supplyPercent drives the supply
 * texts and the choice of the lowest toner or ink. detectedConditions reads
 * hrPrinterDetectedErrorState bits through kConditions, whose stops flag separates conditions that
 * halt printing from mere notices. errorText gives only the halting ones, and stateText builds the
 * full state from them or from the status.
 */
#include "snmp/PrinterMib.h"

#include <array>

namespace pt::snmp {
namespace {

// hrPrinterDetectedErrorState, bit by bit (RFC 2790 and RFC 3805's additions); `stops` marks a condition that
// keeps the printer from printing.
struct Condition {
    const char* text;
    bool stops;
};
// The entry index is the bit number, counted from the most significant bit of the first octet. The
// entry with no text is never reported.
constexpr std::array<Condition, 16> kConditions{{
    {"мало бумаги", false},                // lowPaper
    {"нет бумаги", true},                  // noPaper
    {"мало тонера", false},                // lowToner
    {"нет тонера", true},                  // noToner
    {"открыта крышка", true},              // doorOpen
    {"замятие", true},                     // jammed
    {"не в сети", true},                   // offline
    {"требуется обслуживание", true},      // serviceRequested
    {"нет лотка подачи", true},            // inputTrayMissing
    {"нет выходного лотка", true},         // outputTrayMissing
    {"нет расходного материала", true},    // markerSupplyMissing
    {"выходной лоток почти полон", false}, // outputNearFull
    {"выходной лоток полон", true},        // outputFull
    {"лоток подачи пуст", true},           // inputTrayEmpty
    {"просрочено обслуживание", false},    // overduePreventMaint
    {nullptr, false},                      // (reserved)
}};

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : ", ") + p;
    return out;
}

} // namespace

// Rounds to the nearest percent and caps it at 100. A negative level (the MIB's special values) or
// a non-positive maximum gives none. For example, level 1 of 3 gives 33, and level 150 of 100
// gives 100.
std::optional<int> supplyPercent(const Supply& supply) {
    if (supply.level < 0 || supply.maxCapacity <= 0)
        return std::nullopt;
    const std::int64_t percent = (supply.level * 100 + supply.maxCapacity / 2) / supply.maxCapacity;
    return static_cast<int>(percent > 100 ? 100 : percent);
}

std::string supplyLevelText(const Supply& supply) {
    if (auto percent = supplyPercent(supply))
        return std::to_string(*percent) + " %";
    // -3 is the Printer MIB's "some remaining" value; every other unknown level reads "нет
    // данных".
    if (supply.level == -3)
        return "есть";
    return "нет данных";
}

std::string supplyText(const Supply& supply) {
    return supply.description + " " + supplyLevelText(supply);
}

std::string suppliesText(const std::vector<Supply>& supplies) {
    std::string out;
    for (const Supply& s : supplies)
        out += (out.empty() ? "" : "; ") + supplyText(s);
    return out;
}

bool isToner(const Supply& supply) {
    switch (supply.type) {
    case 3:  // toner
    case 5:  // ink
    case 6:  // inkCartridge
    case 21: // tonerCartridge
        return true;
    default:
        return false;
    }
}

// The first toner or ink supply is taken even when its percent is unknown. A later one replaces it
// only when its percent is known and lower, or when the current one's percent is unknown; ties
// keep the earlier. For example, percents [unknown, 40, 20] pick 20, and [30, unknown] pick 30.
std::optional<Supply> lowestToner(const std::vector<Supply>& supplies) {
    std::optional<Supply> lowest;
    std::optional<int> lowestPercent;
    for (const Supply& s : supplies) {
        if (!isToner(s))
            continue;
        const std::optional<int> percent = supplyPercent(s);
        if (!lowest || (percent && (!lowestPercent || *percent < *lowestPercent))) {
            lowest = s;
            lowestPercent = percent;
        }
    }
    return lowest;
}

// Bit 0 is the 0x80 bit of the first octet, and at most two octets are read. For example, a first
// octet of 0x04 sets bit 5, which gives "замятие".
std::vector<std::string> detectedConditions(const std::string& errorState) {
    std::vector<std::string> out;
    for (std::size_t bit = 0; bit < kConditions.size() && bit / 8 < errorState.size(); ++bit) {
        const auto octet = static_cast<unsigned char>(errorState[bit / 8]);
        if (kConditions[bit].text && (octet & (0x80u >> (bit % 8))))
            out.emplace_back(kConditions[bit].text);
    }
    return out;
}

// A name not in the table does not stop the printer.
bool isErrorCondition(const std::string& condition) {
    for (const Condition& c : kConditions)
        if (c.text && condition == c.text)
            return c.stops;
    return false;
}

std::string errorText(int printerStatus, const std::string& errorState) {
    (void)printerStatus; // the bits say what stops it; a bare other(1) names nothing to warn of
    std::vector<std::string> errors;
    for (std::string& c : detectedConditions(errorState))
        if (isErrorCondition(c))
            errors.push_back(std::move(c));
    return joined(errors);
}

// Stopping conditions, when there are any, are the whole state. Otherwise the status word comes
// first, with none for 0, followed by every detected condition; for example, status 3 with the
// low-paper bit gives "готов, мало бумаги".
std::string stateText(int printerStatus, const std::string& errorState) {
    if (std::string errors = errorText(printerStatus, errorState); !errors.empty())
        return errors;
    std::vector<std::string> parts;
    switch (printerStatus) {
    case 0:
        break;
    case 1:
        parts.emplace_back("ошибка");
        break;
    case 3:
        parts.emplace_back("готов");
        break;
    case 4:
        parts.emplace_back("печатает");
        break;
    case 5:
        parts.emplace_back("прогрев");
        break;
    default:
        parts.emplace_back("неизвестно");
        break;
    }
    for (std::string& c : detectedConditions(errorState))
        parts.push_back(std::move(c));
    return joined(parts);
}

} // namespace pt::snmp
