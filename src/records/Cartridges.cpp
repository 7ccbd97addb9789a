// Cartridge replacements, their undo and the replacement journal.

#include "records/PrinterRecords.h"

#include "common/Error.h"
#include "common/IntText.h"
#include "common/LocaleFormat.h"
#include "common/Text.h"
#include "records/SideFileChange.h"
#include "store/IngestionPass.h"
#include "store/StoreTransaction.h"
#include "store/TableTransaction.h"

#include <algorithm>
#include <limits>

namespace pt {
namespace {

constexpr std::size_t kKeptReplacements = 10; // undo goes back this many replacements with their dates

std::size_t at(PrinterColumn c) {
    return static_cast<std::size_t>(c);
}

// What stood before one replacement: "PAGES|DATE".
struct Before {
    std::string pages;
    std::string date;
};

// Example: "120|d1;80|d2" gives two entries, the newer first. An item without '|' is skipped. Only
// the first '|' splits, so a date may contain further bars. An empty value gives an empty list.
std::vector<Before> parseBefore(std::string_view value) {
    std::vector<Before> out;
    while (!value.empty()) {
        const auto end = value.find(';');
        const std::string_view item = value.substr(0, end);
        const auto bar = item.find('|');
        if (bar != std::string_view::npos)
            out.push_back({std::string(item.substr(0, bar)), std::string(item.substr(bar + 1))});
        if (end == std::string_view::npos)
            break;
        value.remove_prefix(end + 1);
    }
    return out;
}

// Keeps only the first kKeptReplacements entries. Because replaceCartridge adds the newest at the
// front, an eleventh entry (the oldest) is dropped.
std::string joinBefore(const std::vector<Before>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < kKeptReplacements; ++i)
        out += (i ? ";" : "") + items[i].pages + "|" + items[i].date;
    return out;
}

// Keeps the text within the int32 range that parseInt32 reads back. For example, 2147483648
// becomes "2147483647".
std::string clamped(std::int64_t value) {
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    return intToText(std::clamp(value, lo, hi));
}

// A journal record: the printer's section as it now reads, with its number. The names are the printer's own,
// so that the record names it exactly even when its section was written by hand without them or is shared with
// a printer whose names differ only in letter case.
Row journalRecord(const IniDocument& doc, const std::string& key, const PrinterId& id, std::int64_t number) {
    // The loop starts at column 1, so the first column holds only the record number, and every
    // other field is read from the side file section.
    Row r(static_cast<std::size_t>(PrinterColumn::Count));
    r[at(PrinterColumn::Number)] = intToText(number);
    for (std::size_t c = 1; c < r.size(); ++c)
        r[c] = doc.read(key, printerSchema().fields[c].name);
    r[at(PrinterColumn::ComputerName)] = id.computer;
    r[at(PrinterColumn::PrinterName)] = id.printer;
    return r;
}

// Gives every row of the printer the cartridge fields of `changed`.
void updateCartridgeFields(Table& printers, std::vector<Row>& rows, const Row& changed) {
    // Only the three cartridge columns are copied; each row's other columns keep their own values.
    for (Row& r : rows) {
        for (PrinterColumn c :
             {PrinterColumn::PagesSinceReplacement, PrinterColumn::CartridgesReplaced, PrinterColumn::ReplacementDate})
            r[at(c)] = changed[at(c)];
        printers.update(r);
    }
}

} // namespace

// The hook is optional. It receives the undo flag, the printer and the replacement count from the
// row as it now reads.
void PrinterRecords::tell(const Row& row, const PrinterId& id, bool undo) const {
    if (m_eventHook)
        m_eventHook({undo, id, parseInt32(row[at(PrinterColumn::CartridgesReplaced)])});
}

// When the journal is closed and the store is read-only, the result is empty rather than opening
// the journal.
std::vector<Row> PrinterRecords::journalRows() const {
    const Table& journal = m_store.journal();
    return journal.isOpen() || !m_store.readOnly() ? journal.rows() : std::vector<Row>{}; // never made: empty
}

CartridgeResult PrinterRecords::replaceCartridge(const PrinterId& id) {
    // The printer may have several rows; the first supplies the values, and updateCartridgeFields
    // later gives all of them the same cartridge fields.
    std::vector<Row> rows = rowsOf(id);
    if (rows.empty())
        throw Error(formatMessage(kNoRow, id.text()));
    Row row = rows.front();
    const std::int64_t count = parseInt32(row[at(PrinterColumn::CartridgesReplaced)]);
    // The total counter is raised in 64 bits, so a total already at the int32 maximum does not
    // overflow; clamped then keeps it at that maximum.
    const std::string figure = clamped(std::int64_t{parseInt32(m_figures.text(Figure::Cartridges))} + 1);
    const std::string newCount = clamped(count + 1);
    // m_today, when set, replaces the locale's current date.
    const std::string today = m_today ? m_today() : LocaleFormat::current().today();

    StoreTransaction storeTransaction(m_store);
    SideFileChange change(m_store);
    IniDocument& doc = change.doc();
    const std::string key = claimPrinterSection(doc, id.computer, id.printer);
    // The history is newest first: the pages and date standing before this replacement go to the
    // front.
    std::vector<Before> before = parseBefore(doc.read(key, storedName(SideKey::BeforeReplacement)));
    before.insert(before.begin(), Before{doc.read(key, storedName(PrinterColumn::PagesSinceReplacement)),
                                         doc.read(key, storedName(PrinterColumn::ReplacementDate))});
    doc.write(key, storedName(PrinterColumn::CartridgesReplaced), newCount);
    doc.write(key, storedName(PrinterColumn::PagesSinceReplacement), "0");
    doc.write(key, storedName(PrinterColumn::ReplacementDate), today);
    doc.write(key, storedName(SideKey::BeforeReplacement), joinBefore(before));
    doc.write(figureCaption(Figure::Cartridges), kFigureKey, figure);

    row[at(PrinterColumn::CartridgesReplaced)] = newCount;
    row[at(PrinterColumn::PagesSinceReplacement)].assign(1, '0'); // (not = "0": GCC 12 warns falsely of overlaps)
    row[at(PrinterColumn::ReplacementDate)] = today;

    Table& printers = m_store.printers();
    Table& journal = m_store.journal();
    TableTransaction printerChange(printers);
    TableTransaction journalChange(journal);
    updateCartridgeFields(printers, rows, row);
    const std::vector<Row> records = journal.rows();
    // The next number is the last record's number plus one, or 1 for an empty journal. The sum is
    // done in 64 bits.
    const std::int64_t number = records.empty() ? 1 : parseInt32(records.back()[0]) + std::int64_t{1};
    Row record = journalRecord(doc, key, id, number);
    journal.append(record);
    // Order: journal, then printer table, then side file, then the hook, then the store
    // transaction. m_figures changes only after everything has committed, so an exception before
    // that leaves it as it was.
    journalChange.commit();
    printerChange.commit();
    change.save();
    tell(row, id, false);
    storeTransaction.commit();
    m_figures.set(Figure::Cartridges, figure);
    return CartridgeResult{std::move(row), std::move(record), {}};
}

CartridgeResult PrinterRecords::undoReplacement(const PrinterId& id) {
    // Fails when the printer has no row or no replacement to undo, before anything is written.
    std::vector<Row> rows = rowsOf(id);
    if (rows.empty())
        throw Error(formatMessage(kNoRow, id.text()));
    Row row = rows.front();
    const std::int64_t count = parseInt32(row[at(PrinterColumn::CartridgesReplaced)]);
    if (count <= 0)
        throw Error(kNoReplacement);
    // The total counter never goes below 0.
    const std::string figure =
        clamped(std::max<std::int64_t>(0, std::int64_t{parseInt32(m_figures.text(Figure::Cartridges))} - 1));

    StoreTransaction storeTransaction(m_store);
    SideFileChange change(m_store);
    IniDocument& doc = change.doc();
    const std::string key = claimPrinterSection(doc, id.computer, id.printer);
    std::vector<Before> before = parseBefore(doc.read(key, storedName(SideKey::BeforeReplacement)));
    // With no history left, the pages become 0 and the date is left empty.
    std::string pages = "0";
    std::string date;
    if (!before.empty()) {
        // The pages counted since the replacement are not lost: they add to what stood before it.
        const std::int64_t since =
            tryParseInt32(doc.read(key, storedName(PrinterColumn::PagesSinceReplacement))).value_or(0);
        const std::int64_t kept = tryParseInt32(before.front().pages).value_or(0);
        // Example: 500 pages kept before the replacement plus 40 counted since gives "540"; max
        // with 0 stops a negative sum.
        pages = clamped(std::max<std::int64_t>(0, kept + since));
        date = before.front().date;
        before.erase(before.begin());
    }
    doc.write(key, storedName(PrinterColumn::CartridgesReplaced), intToText(count - 1));
    doc.write(key, storedName(PrinterColumn::PagesSinceReplacement), pages);
    doc.write(key, storedName(PrinterColumn::ReplacementDate), date);
    // Once the history is used up, the key is removed rather than written empty.
    if (before.empty())
        doc.eraseKey(key, storedName(SideKey::BeforeReplacement));
    else
        doc.write(key, storedName(SideKey::BeforeReplacement), joinBefore(before));
    doc.write(figureCaption(Figure::Cartridges), kFigureKey, figure);

    row[at(PrinterColumn::CartridgesReplaced)] = intToText(count - 1);
    row[at(PrinterColumn::PagesSinceReplacement)] = pages;
    row[at(PrinterColumn::ReplacementDate)] = date;

    Table& printers = m_store.printers();
    Table& journal = m_store.journal();
    TableTransaction printerChange(printers);
    TableTransaction journalChange(journal);
    updateCartridgeFields(printers, rows, row);
    // The printer's latest record, wherever it stands; names compared exactly.
    Row removed;
    const std::vector<Row> records = journal.rows();
    // The search runs from the newest record backwards, and only the first match is removed. If
    // none matches, `removed` stays an empty row.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if ((*it)[at(PrinterColumn::ComputerName)] == id.computer &&
            (*it)[at(PrinterColumn::PrinterName)] == id.printer) {
            removed = *it;
            journal.remove(removed[0]);
            break;
        }
    }
    journalChange.commit();
    printerChange.commit();
    change.save();
    tell(row, id, true);
    storeTransaction.commit();
    m_figures.set(Figure::Cartridges, figure);
    return CartridgeResult{std::move(row), std::move(removed), {}};
}

// Returns the problems met, and an empty list when the journal was emptied. Emptying needs
// exclusive access, so an open journal is closed and reopened exclusively first. Failing either
// step adds a message and moves on to the next.
std::vector<std::string> PrinterRecords::clearJournal() {
    std::vector<std::string> messages;
    Table& journal = m_store.journal();
    bool exclusive = journal.isExclusive();
    if (!exclusive) {
        try {
            journal.close();
            journal.openExclusive();
            exclusive = true;
        } catch (const Error&) {
            messages.push_back(IngestionPass::kCannotOpenExclusive);
        }
    }
    bool emptied = false;
    if (exclusive) {
        try {
            journal.empty();
            emptied = true;
        } catch (const Error&) {
            messages.push_back(IngestionPass::kCannotEmpty);
        }
    }
    try {
        // Not emptied: its files go when nobody holds them, and an empty journal takes their place at once.
        if (!emptied && journal.dropStorage())
            journal.create(printerSchema());
        // However the steps above ended, the journal is reopened when it is not open, so later
        // calls find it usable.
        if (!journal.isOpen())
            journal.open();
    } catch (const Error& e) {
        messages.push_back(e.what());
    }
    return messages;
}

} // namespace pt
