#pragma once
// The printer the record operations act on, as the grid's current row shows it.

#include "store/IngestionPass.h"
#include "store/PrinterStore.h"

#include <optional>
#include <string>
#include <string_view>

namespace pt {

/// A printer named by its computer and printer names, as its row and its side-file section name it.
struct PrinterId {
    std::string computer;
    std::string printer;

    /// The printer key: names the printer's section in bd.ini.
    std::string key() const { return printerKey(computer, printer); }
    /// "COMPUTER\PRINTER": split at the last backslash, since a computer name may itself hold one ("a\b") and a
    /// printer name, being a file name, never does. Nothing when there is no backslash or no printer name.
    static std::optional<PrinterId> parse(std::string_view text);
    /// "COMPUTER\PRINTER"
    std::string text() const { return computer + "\\" + printer; }
    bool operator==(const PrinterId&) const = default;
};

/// The values of the grid row that is current. It is read again from the row after every record operation, so
/// it never holds a count that the row no longer shows.
struct Selection {
    std::string number; ///< "№" of the row it was read from
    PrinterId id;
    std::string cartridgesReplaced;
    std::string pagesSinceLoad;
    std::string pagesSinceReplacement;

    /// The selection a grid row gives; nothing for an empty row (no current row).
    static std::optional<Selection> fromRow(const Row& row);
    /// The two values a load records in its section "test".
    SelectedValues loadValues() const { return {pagesSinceLoad, pagesSinceReplacement}; }
};

} // namespace pt
