#pragma once
// The record operations on the printer store: comments, deletion and the database reset, shared by the window
// and the command line.

#include "records/Selection.h"
#include "store/PrinterStore.h"
#include "store/SummaryFigures.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pt {

/// What a database reset did; every message is for the user, in order.
struct ResetResult {
    std::vector<std::string> messages;
    bool tableEmptied = false;
    bool sideFileDeleted = false;
};

/// Acts on a printer's row by its names in the printer table, whatever the grid shows, and on its section of
/// bd.ini. Each operation writes bd.ini at most once, atomically, and changes the table in the same step: when
/// one of them fails, neither changes. Failures raise pt::Error with the text to show.
class PrinterRecords {
public:
    PrinterRecords(PrinterStore& store, SummaryFigures& figures);

    static constexpr const char* kUndeletableSideFile =
        "Не удалось удалить файл %s: данные принтеров в нём вернутся при следующей загрузке";

    /// The printer's row in the printer table, or nothing when it has none.
    std::optional<Row> findRow(const PrinterId& id) const;

    /// The printer's comment, its lines joined by CR LF; empty when there is none.
    std::string comment(const PrinterId& id) const;
    /// Stores the comment (lines joined by CR LF); an empty text stores an empty comment.
    void saveComment(const PrinterId& id, std::string_view text);

    /// "Удалить строку": the printer's row and its whole bd.ini section (comment, counts, cartridge state).
    void deletePrinter(const PrinterId& id);
    /// The grid's own deletion: the row with this "№" only; bd.ini keeps the printer's section.
    void deleteRow(const std::string& number);

    /// "Удалить БД": empties the printer table (held exclusively from then on) and deletes bd.ini. A table that
    /// cannot be opened exclusively or emptied is reported and bd.ini is still deleted; a bd.ini that cannot be
    /// deleted is reported by name. When bd.ini is gone, the six figures show 0. The journal is not touched.
    ResetResult resetDatabase();

private:
    PrinterStore& m_store;
    SummaryFigures& m_figures;
};

} // namespace pt
