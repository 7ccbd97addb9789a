#include "records/PrinterRecords.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "records/Comments.h"
#include "records/SideFileChange.h"
#include "store/IngestionPass.h"
#include "store/TableTransaction.h"

#include <array>
#include <system_error>

namespace pt {

PrinterRecords::PrinterRecords(PrinterStore& store, SummaryFigures& figures) : m_store(store), m_figures(figures) {}

std::vector<Row> PrinterRecords::rowsOf(const PrinterId& id) const {
    const auto comp = static_cast<std::size_t>(PrinterColumn::NamesComp);
    const auto print = static_cast<std::size_t>(PrinterColumn::NamePrint);
    std::vector<Row> out;
    for (Row& row : m_store.printers().rows())
        if (row[comp] == id.computer && row[print] == id.printer)
            out.push_back(std::move(row));
    return out;
}

std::optional<Row> PrinterRecords::findRow(const PrinterId& id) const {
    std::vector<Row> rows = rowsOf(id);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

std::string PrinterRecords::comment(const PrinterId& id) const {
    return comments::read(m_store.sideFile().load(), id.key());
}

void PrinterRecords::saveComment(const PrinterId& id, std::string_view text) {
    SideFileChange change(m_store.sideFile());
    comments::write(change.doc(), id.key(), text);
    change.save();
}

void PrinterRecords::deletePrinter(const PrinterId& id) {
    const std::vector<Row> rows = rowsOf(id);
    SideFileChange change(m_store.sideFile());
    const bool hasSection = change.doc().hasSection(id.key());
    if (rows.empty() && !hasSection)
        return;
    change.doc().eraseSection(id.key());
    std::vector<std::string> numbers;
    for (const Row& row : rows)
        numbers.push_back(row[static_cast<std::size_t>(PrinterColumn::Number)]);
    removeRows(numbers, change);
    if (m_deletionHook)
        m_deletionHook(std::vector<PrinterId>{id});
}

void PrinterRecords::deleteRow(const std::string& number) {
    const std::optional<Row> row = m_store.printers().find(number);
    if (!row)
        return;
    SideFileChange change(m_store.sideFile());
    removeRows({number}, change);
    if (auto id = Selection::fromRow(*row); id && m_deletionHook)
        m_deletionHook(std::vector<PrinterId>{id->id});
}

// The rows go, and the figures counted from the rows left are shown and stored with the side file's change: the
// table, bd.ini and the figures change together or not at all.
void PrinterRecords::removeRows(const std::vector<std::string>& numbers, SideFileChange& change) {
    Table& table = m_store.printers();
    const std::array<std::string, 6> figuresBefore = m_figures.texts();
    TableTransaction transaction(table);
    try {
        for (const std::string& number : numbers)
            table.remove(number);
        m_figures.recount(table.rows(), change.doc());
        change.save();
        try {
            transaction.commit();
        } catch (...) {
            change.restore();
            throw;
        }
    } catch (...) {
        m_figures.setAll(figuresBefore);
        throw;
    }
}

ResetResult PrinterRecords::resetDatabase() {
    ResetResult result;
    Table& table = m_store.printers();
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
    if (exclusive) {
        try {
            table.empty();
            result.tableEmptied = true;
        } catch (const Error&) {
            result.messages.push_back(IngestionPass::kCannotEmpty);
        }
    }
    if (!table.isOpen()) {
        try {
            table.open();
        } catch (const Error& e) {
            result.messages.push_back(e.what());
        }
    }

    const auto path = m_store.sideFilePath();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) {
        result.messages.push_back(formatMessage(kUndeletableSideFile, pathText(path)));
    } else {
        result.sideFileDeleted = true;
        m_figures.reset();
    }
    if (result.tableEmptied && m_deletionHook) {
        try {
            m_deletionHook(std::nullopt);
        } catch (const std::exception& e) {
            result.messages.push_back(e.what());
        }
    }
    return result;
}

} // namespace pt
