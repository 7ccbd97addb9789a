#include "records/PrinterRecords.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "records/Comments.h"
#include "records/SideFileChange.h"
#include "store/IngestionPass.h"
#include "store/StoreTransaction.h"
#include "store/TableTransaction.h"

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
    const IniDocument doc = m_store.loadSideFile();
    const std::optional<std::string> section = findPrinterSection(doc, id.computer, id.printer);
    return section ? comments::read(doc, *section) : std::string();
}

void PrinterRecords::saveComment(const PrinterId& id, std::string_view text) {
    StoreTransaction transaction(m_store);
    SideFileChange change(m_store);
    comments::write(change.doc(), claimPrinterSection(change.doc(), id.computer, id.printer), text);
    change.save();
    transaction.commit();
}

void PrinterRecords::deletePrinter(const PrinterId& id) {
    Table& table = m_store.printers();
    StoreTransaction storeTransaction(m_store);
    SideFileChange change(m_store);
    const std::optional<std::string> section = findPrinterSection(change.doc(), id.computer, id.printer);
    const bool hasSection = section.has_value();
    if (section)
        change.doc().eraseSection(*section);
    TableTransaction transaction(table);
    for (const Row& row : rowsOf(id))
        table.remove(row[static_cast<std::size_t>(PrinterColumn::Number)]);
    transaction.commit();
    if (hasSection)
        change.save();
    storeTransaction.commit();
}

void PrinterRecords::deleteRow(const std::string& number) {
    m_store.printers().remove(number);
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
    const auto path = m_store.sideFilePath();
    try {
        m_store.committedSideFile().remove();
        result.sideFileDeleted = true;
    } catch (const std::exception&) {
        result.messages.push_back(formatMessage(kUndeletableSideFile, pathText(path)));
    }
    transaction.commit();
    if (result.sideFileDeleted)
        m_figures.reset();
    return result;
}

} // namespace pt
