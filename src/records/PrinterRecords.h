#pragma once
// The record operations on the printer store: comments, deletion and the database reset, shared by the window
// and the command line.

#include "records/Selection.h"
#include "store/PrinterStore.h"
#include "store/SummaryFigures.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pt {

class SideFileChange;

/// What a database reset did; every message is for the user, in order.
struct ResetResult {
    std::vector<std::string> messages;
    bool tableEmptied = false;
    bool sideFileDeleted = false;
};

/// What a cartridge replacement or its undo left.
struct CartridgeResult {
    Row row;             ///< the printer's row as it now stands
    Row journalRecord;   ///< the record added (replacement) or removed (undo); empty when the undo found none
    std::string warning; ///< what the event hook could not do (the operation itself stands); empty when all went
};

/// A recorded replacement or undo, told to the event hook after it has been stored.
struct CartridgeEvent {
    bool undo = false;
    PrinterId id;
    std::int64_t cartridges = 0; ///< the printer's count after it
};

/// Acts on a printer's row by its names in the printer table, whatever the grid shows, and on its section of
/// bd.ini. Each operation runs in one transaction over every store (StoreTransaction): the table, the journal, the
/// history and bd.ini change together or not at all, also across a crash. Failures raise pt::Error with the text to show.
class PrinterRecords {
public:
    PrinterRecords(PrinterStore& store, SummaryFigures& figures);

    /// Told of each replacement and undo inside its transaction, before the commit (the history keeps them in the
    /// same transaction): an error it raises fails the whole operation, which then changes nothing.
    void setEventHook(std::function<void(const CartridgeEvent&)> hook) { m_eventHook = std::move(hook); }

    /// Told of printers deleted from the table once the deletion is stored: those named, or every printer (nothing
    /// named) after a reset. An error it raises does not undo the deletion: it is raised on (a reset lists it among
    /// its messages).
    using DeletionHook = std::function<void(const std::optional<std::vector<PrinterId>>& printers)>;
    void setDeletionHook(DeletionHook hook) { m_deletionHook = std::move(hook); }

    /// Where a replacement takes today's date ("DD.MM.YYYY" as the locale writes it) from: the owner's clock, so
    /// that the journal, the row and the history name the same day. The system's date until one is given.
    void setToday(std::function<std::string()> today) { m_today = std::move(today); }

    static constexpr const char* kUndeletableSideFile =
        "Не удалось удалить файл %s: данные принтеров в нём вернутся при следующей загрузке";

    /// The printer's row in the printer table, or nothing when it has none.
    std::optional<Row> findRow(const PrinterId& id) const;
    /// Every row with the printer's names, in "№" order: more than one when report folders whose names differ only
    /// in letter case share its section.
    std::vector<Row> rowsOf(const PrinterId& id) const;

    /// The printer's comment, its lines joined by CR LF; empty when there is none.
    std::string comment(const PrinterId& id) const;
    /// Stores the comment (lines joined by CR LF); an empty text stores an empty comment.
    void saveComment(const PrinterId& id, std::string_view text);

    /// "Удалить строку": the printer's rows and its whole bd.ini section (comment, counts, cartridge state). The
    /// six figures are counted again from the rows left (and stored), as after every deletion.
    void deletePrinter(const PrinterId& id);
    /// The grid's own deletion: the row with this "№" only; bd.ini keeps the printer's section.
    void deleteRow(const std::string& number);

    /// "Удалить БД": empties the printer table (held exclusively from then on) and deletes bd.ini. A table that
    /// cannot be opened exclusively or emptied is reported and bd.ini is still deleted; a bd.ini that cannot be
    /// deleted is reported by name. When bd.ini is gone, the six figures show 0. The journal is not touched.
    ResetResult resetDatabase();

    static constexpr const char* kNoRow = "Принтер «%s» не найден в базе";
    static constexpr const char* kNoReplacement = "Для этого принтера замена картриджа не записана";
    /// "произошла замена картриджа": one more cartridge, pages since replacement "0", today's date, the
    /// cartridges figure plus 1 (stored and shown), and a journal record numbered one above the highest.
    /// The row, the section, the figure and the journal change together or not at all.
    CartridgeResult replaceCartridge(const PrinterId& id);
    /// "отменить замену картриджа": one cartridge less; the date and pages since replacement as they stood before
    /// the replacement, plus the pages counted since (older sections without them: "0" and no date); the figure
    /// minus 1, not below 0; the printer's latest journal record removed. A count of 0 or less refuses with
    /// kNoReplacement and changes nothing.
    CartridgeResult undoReplacement(const PrinterId& id);

    /// The journal's records in "№" order.
    std::vector<Row> journalRows() const;
    /// "Очистить": empties the journal (held exclusively from then on); numbering starts again at 1. The
    /// messages say what could not be done.
    std::vector<std::string> clearJournal();

private:
    void tell(const Row& row, const PrinterId& id, bool undo) const;
    void removeRows(const std::vector<std::string>& numbers, SideFileChange& change);

    PrinterStore& m_store;
    SummaryFigures& m_figures;
    std::function<std::string()> m_today;
    std::function<void(const CartridgeEvent&)> m_eventHook;
    DeletionHook m_deletionHook;
};

} // namespace pt
