/*
 * Runs the record operations on the store. Each one opens a StoreTransaction, makes its side-file
 * change through one SideFileChange, and calls commit() only at the end, so a throw before that
 * leaves the transaction uncommitted. Both deletions share removeRows(), which removes rows in a
 * nested TableTransaction and recounts the summary figures; the deletion hook runs before the
 * commit. resetDatabase() instead turns failures into messages and carries on.
 */
#include "records/PrinterRecords.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "records/Comments.h"
#include "records/SideFileChange.h"
#include "store/IngestionPass.h"
#include "store/StoreTransaction.h"
#include "store/TableTransaction.h"

#include <array>
#include <system_error>

namespace pt {

PrinterRecords::PrinterRecords(PrinterStore& store, SummaryFigures& figures) : m_store(store), m_figures(figures) {}

std::vector<Row> PrinterRecords::rowsOf(const PrinterId& id) const {
    const auto comp = static_cast<std::size_t>(PrinterColumn::ComputerName);
    const auto print = static_cast<std::size_t>(PrinterColumn::PrinterName);
    std::vector<Row> out;
    // Rows are matched on the exact text of both names, and every match is kept, not only the
    // first.
    for (Row& row : m_store.printers().rows())
        if (row[comp] == id.computer && row[print] == id.printer)
            out.push_back(std::move(row));
    return out;
}

std::optional<Row> PrinterRecords::findRow(const PrinterId& id) const {
    std::vector<Row> rows = rowsOf(id);
    if (rows.empty())
        return std::nullopt;
    // When several rows share the names, the first that rowsOf() gives is returned.
    return std::move(rows.front());
}

std::string PrinterRecords::comment(const PrinterId& id) const {
    // Only looks up an existing section, so reading a comment writes nothing.
    const IniDocument doc = m_store.loadSideFile();
    const std::optional<std::string> section = findPrinterSection(doc, id.computer, id.printer);
    return section ? comments::read(doc, *section) : std::string();
}

void PrinterRecords::saveComment(const PrinterId& id, std::string_view text) {
    StoreTransaction transaction(m_store);
    SideFileChange change(m_store);
    // Unlike comment(), this goes through claimPrinterSection before writing the text.
    comments::write(change.doc(), claimPrinterSection(change.doc(), id.computer, id.printer), text);
    // The side file is saved before commit() so that the file and the transaction change together.
    change.save();
    transaction.commit();
}

void PrinterRecords::deletePrinter(const PrinterId& id) {
    const std::vector<Row> rows = rowsOf(id);
    StoreTransaction storeTransaction(m_store);
    SideFileChange change(m_store);
    const std::optional<std::string> section = findPrinterSection(change.doc(), id.computer, id.printer);
    // With nothing in either store, it returns before any write and leaves the transaction
    // uncommitted.
    if (rows.empty() && !section)
        return;
    if (section)
        change.doc().eraseSection(*section);
    std::vector<std::string> numbers;
    for (const Row& row : rows)
        numbers.push_back(row[static_cast<std::size_t>(PrinterColumn::Number)]);
    // removeRows() also saves the change, so the erased section is written even when no rows
    // matched.
    removeRows(numbers, change);
    // What the history keeps of the printer goes in the same transaction.
    if (m_deletionHook)
        m_deletionHook(std::vector<PrinterId>{id});
    storeTransaction.commit();
}

void PrinterRecords::deleteRow(const std::string& number) {
    const std::optional<Row> row = m_store.printers().find(number);
    if (!row)
        return;
    StoreTransaction storeTransaction(m_store);
    SideFileChange change(m_store);
    removeRows({number}, change);
    // The hook gets the names read from the row just found; a row too short for Selection::fromRow
    // skips the hook.
    if (auto id = Selection::fromRow(*row); id && m_deletionHook)
        m_deletionHook(std::vector<PrinterId>{id->id});
    storeTransaction.commit();
}

// The rows go, and the figures counted from the rows left are shown and stored with the side file's change, inside
// the caller's StoreTransaction: the table, bd.ini and the figures change together or not at all.
void PrinterRecords::removeRows(const std::vector<std::string>& numbers, SideFileChange& change) {
    Table& table = m_store.printers();
    // The shown figures are captured first so they can be put back if any step throws; the table's
    // change is undone through its TableTransaction.
    const std::array<std::string, 6> figuresBefore = m_figures.texts();
    try {
        TableTransaction transaction(table);
        for (const std::string& number : numbers)
            table.remove(number);
        m_figures.recount(table.rows(), change.doc());
        // The table transaction commits before the side file is saved. A failing save still throws
        // to the caller, whose StoreTransaction then never commits.
        transaction.commit();
        change.save();
    } catch (...) {
        m_figures.setAll(figuresBefore);
        throw;
    }
}

ResetResult PrinterRecords::resetDatabase() {
    ResetResult result;
    Table& table = m_store.printers();
    // Emptying needs an exclusive hold. Failing to get one is reported, and the reset goes on to
    // the side file.
    bool exclusive = table.isExclusive();
    if (!exclusive) {
        try {
            table.close();
            table.openExclusive();
            exclusive = true;
        } catch (const Error&) {
            result.messages.push_back(IngestionPass::kCannotOpenExclusive);
        }
    }
    // close() may have left the table closed when openExclusive() failed, so it is reopened in
    // shared mode; a failure here is only reported too.
    if (!table.isOpen()) {
        try {
            table.open();
        } catch (const Error& e) {
            result.messages.push_back(e.what());
        }
    }
    // The emptied table and the side file's removal commit together.
    StoreTransaction transaction(m_store);
    if (exclusive) {
        try {
            table.empty();
            result.tableEmptied = true;
        } catch (const Error&) {
            result.messages.push_back(IngestionPass::kCannotEmpty);
        }
    }
    // The path is taken before the removal so that the message can still name the file.
    const auto path = m_store.sideFilePath();
    try {
        m_store.committedSideFile().remove();
        result.sideFileDeleted = true;
    } catch (const std::exception&) {
        result.messages.push_back(formatMessage(kUndeletableSideFile, pathText(path)));
    }
    // The hook is told only when the table was really emptied. Its error becomes a message, and
    // the transaction still commits.
    if (result.tableEmptied && m_deletionHook) {
        try {
            m_deletionHook(std::nullopt);
        } catch (const std::exception& e) {
            result.messages.push_back(e.what());
        }
    }
    transaction.commit();
    // The figures go to zero only after the commit and only when the side file was removed.
    if (result.sideFileDeleted)
        m_figures.reset();
    return result;
}

} // namespace pt
