#pragma once
// The rules of the data-quality warnings as one pure function: the state the history kept and one load in, the
// warnings and the state to keep out. WarningBook reads and writes the history around it.

#include "history/CalendarDay.h"
#include "history/Warnings.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace pt::history {

/// What the warnings remember of a printer between loads: its total and report file time as last seen, and when
/// either last changed.
struct PrinterState {
    std::optional<std::int64_t> total;
    std::int64_t fileTime = 0;
    LocalSeconds changedAt = 0;
    bool operator==(const PrinterState&) const = default;
};

/// A dismissed warning: printer id, kind name, cause.
using Dismissal = std::tuple<int, std::string, std::string>;

/// The warnings' state before a load, by printer id, as the history holds it.
struct WarningState {
    std::map<int, PrinterState> printers;
    std::map<int, PrinterWarning> falls; ///< fallen counters not yet dismissed (text and cause)
    std::set<Dismissal> dismissed;
};

/// One load as the warnings see it, each printer by its id in the history.
struct WarningLoad {
    struct Printer {
        int id;
        LoadedPrinter loaded;
        std::string unreadReason; ///< why its file was passed over, when it was
    };
    struct Unread {
        int id;
        std::string reason;
    };
    struct Device {
        int id;
        PrinterWarning warning; ///< what a network printer says of itself (low toner, an error)
    };
    std::vector<Printer> printers; ///< the rows the load wrote
    std::vector<Unread> unread;    ///< files passed over (with or without a row)
    std::vector<Device> device;
    LocalSeconds now = 0;
    WarningLimits limits;
};

/// What the load leaves: the warnings to show (names left empty), the states that changed, the fallen counters
/// to keep, and the dismissals whose warning is gone.
struct WarningDecision {
    std::map<int, PrinterWarning> warnings;
    std::map<int, PrinterState> changedStates;
    std::map<int, PrinterWarning> falls;
    std::vector<Dismissal> endedDismissals;
};

/// The warnings a load leaves, from the state before it. Per printer, in order of weight: an unread file, a
/// fallen counter, a jump, silence; a printer known before and not seen now has lost its report file. A network
/// printer's own warning shows where none of these but silence does; a fallen counter not dismissed shows where
/// nothing but silence does.
WarningDecision decideWarnings(const WarningState& previous, const WarningLoad& load);

} // namespace pt::history
