/*
 * Describes the printer table and journal layout, the grid titles and figure captions, and the
 * printer key rules, and finds or claims each printer's section in bd.ini when several printers'
 * names give the same key. PrinterStore builds one StoreConnection and attaches both tables and
 * the side file to it, so that basa, bdd_stat and bd.ini change together. The open functions
 * create missing folders and tables unless the connection is read-only, and the side-file readers
 * tell SideFile whether basa already holds rows.
 */
#include "store/PrinterStore.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "common/Text.h"

#include <system_error>

namespace pt {

namespace {
// Every signed 32-bit count in full ("-2147483648"), and names as long as the system allows them.
constexpr int kCountWidth = 11;
// rowNamesProblem checks names against this width in characters, so that a name is refused before
// it would be cut in its field.
constexpr int kNameWidth = 255;
} // namespace

const TableSchema& printerSchema() {
    // The fields follow PrinterColumn's order. Only "№" is an integer and required; the rest are
    // text, and the two dates are 10 wide.
    static const TableSchema schema{
        {
            {storedName(PrinterColumn::Number), FieldType::Integer, 0, true},
            {storedName(PrinterColumn::ComputerName), FieldType::Text, kNameWidth, false},
            {storedName(PrinterColumn::PrinterName), FieldType::Text, kNameWidth, false},
            {storedName(PrinterColumn::LoadDate), FieldType::Text, 10, false},
            {storedName(PrinterColumn::TotalPages), FieldType::Text, kCountWidth, false},
            {storedName(PrinterColumn::PagesSinceLoad), FieldType::Text, kCountWidth, false},
            {storedName(PrinterColumn::PagesSinceReplacement), FieldType::Text, kCountWidth, false},
            {storedName(PrinterColumn::CartridgesReplaced), FieldType::Text, kCountWidth, false},
            {storedName(PrinterColumn::ReplacementDate), FieldType::Text, 10, false},
        },
        0};
    return schema;
}

const std::array<std::string, 9>& printerColumnTitles() {
    // These are in PrinterColumn order. They are static, so the returned reference stays valid for
    // the program's life.
    static const std::array<std::string, 9> titles{"№",
                                                   "Имя компьютера",
                                                   "Имя принтера",
                                                   "Дата обновления",
                                                   "общий счет.",
                                                   "Счет. с посл. пров.",
                                                   "Счет. после зам. картр.",
                                                   "Кол-во картр.",
                                                   "Дата зам. картр."};
    return titles;
}

const std::string& figureCaption(Figure f) {
    // The order must match Figure. Each caption is also a bd.ini section name, so changing its
    // text would make stored figures read as "0".
    static const std::array<std::string, 6> captions{"Сколько распечатано всего листов", "Сколько пачек бумаги",
                                                     "Сколько картриджей заменено",      "Сколько принтеров в базе",
                                                     "Сколько компьютеров с принтерами", "Сколько видов принтеров"};
    // Figure::Count, or any value cast beyond the six, raises Error instead of reading past the
    // array.
    auto i = static_cast<std::size_t>(f);
    if (i >= captions.size())
        throw Error("No such figure");
    return captions[i];
}

std::string printerIdentity(std::string_view computer, std::string_view printer) {
    // For example, " PC1" and "HP" and "pc1 " and "hp" give the same identity once trimmed and
    // folded.
    return text::foldCase(text::trim(computer)) + '\n' + text::foldCase(text::trim(printer));
}

std::string printerKey(std::string_view computer, std::string_view printer) {
    // The names are neither trimmed nor escaped, so "a_b" with "c" and "a" with "b_c" both give
    // "a_b_c"; the numbered sections resolve such clashes.
    std::string key;
    key.reserve(computer.size() + 1 + printer.size());
    key.append(computer);
    key += '_';
    key.append(printer);
    return key;
}

namespace {

constexpr int kMostSectionsPerKey = 1000; // a bound on the search; no office has that many colliding names

// Own means the section exists and its written names match or are absent, Free means there is no
// such section, and Other means its written names are another printer's.
enum class Claim { Own, Free, Other };

Claim claimOf(const IniDocument& doc, const std::string& section, std::string_view computer,
              std::string_view printer) {
    if (!doc.hasSection(section))
        return Claim::Free;
    // A missing name reads as empty and counts as a match, so a section without names belongs to
    // any printer whose key it is.
    const std::string c = doc.read(section, storedName(PrinterColumn::ComputerName));
    const std::string p = doc.read(section, storedName(PrinterColumn::PrinterName));
    // Compared as the side file gives values back: trimmed (so surrounding spaces cannot tell printers apart).
    if ((!c.empty() && c != text::trim(computer)) || (!p.empty() && p != text::trim(printer)))
        return Claim::Other;
    return Claim::Own;
}

std::string sectionName(std::string_view computer, std::string_view printer, int n) {
    std::string key = printerKey(computer, printer);
    // For example, n = 1 gives "PC1_HP" and n = 3 gives "PC1_HP#3".
    return n == 1 ? key : key + "#" + std::to_string(n);
}

} // namespace

std::optional<std::string> findPrinterSection(const IniDocument& doc, std::string_view computer,
                                              std::string_view printer) {
    // The walk stops at the first free numbered section, so the claimed sections must be numbered
    // without gaps. Claiming the first free one keeps them that way.
    for (int n = 1; n <= kMostSectionsPerKey; ++n) {
        const std::string name = sectionName(computer, printer, n);
        switch (claimOf(doc, name, computer, printer)) {
        case Claim::Own:
            return name;
        case Claim::Free:
            if (n == 1)
                continue; // the key's own section may be gone while a later one is taken
            return std::nullopt;
        case Claim::Other:
            // Another printer holds this section, so the search tries the next number.
            break;
        }
    }
    return std::nullopt;
}

std::string claimPrinterSection(IniDocument& doc, std::string_view computer, std::string_view printer) {
    // Looking up first means a printer that already has a section never claims a second one.
    if (auto found = findPrinterSection(doc, computer, printer))
        return *found;
    for (int n = 1; n <= kMostSectionsPerKey; ++n) {
        const std::string name = sectionName(computer, printer, n);
        if (claimOf(doc, name, computer, printer) == Claim::Free) {
            // The key's own section needs no names to be found again; a further one does.
            if (n > 1) {
                doc.write(name, storedName(PrinterColumn::ComputerName), computer);
                doc.write(name, storedName(PrinterColumn::PrinterName), printer);
            }
            return name;
        }
    }
    // This is reached only when all 1000 candidate sections are held by other printers.
    throw Error("В bd.ini слишком много принтеров с именами, дающими раздел " + printerKey(computer, printer));
}

std::string rowNamesProblem(std::string_view computer, std::string_view printer) {
    // charCount counts characters rather than bytes, so 255 Cyrillic letters still fit.
    for (std::string_view name : {computer, printer}) {
        if (text::charCount(name) > static_cast<std::size_t>(kNameWidth))
            return "имя длиннее " + std::to_string(kNameWidth) + " символов";
    }
    return {};
}

// The initializers run in declaration order, and m_connection is declared before m_sideFile and
// the tables, so it is built before they take it.
PrinterStore::PrinterStore(std::filesystem::path programFolder)
    : m_home(std::move(programFolder)), m_connection(m_home / "bdd" / "history.db"),
      m_sideFile(m_home / "bdd" / "bd.ini", m_connection), m_printers(m_home / "bdd", "basa"),
      m_journal(m_home / "bdd_stat", "bdd_stat") {
    // Both tables join the shared connection under these names, so one transaction covers basa,
    // bdd_stat and the history.
    m_printers.shareConnection(m_connection, "basa");
    m_journal.shareConnection(m_connection, "bdd_stat");
}

void PrinterStore::setReadOnly() {
    m_connection.setReadOnly(true);
}

std::optional<std::string> PrinterStore::readSideFile() {
    // A table that is not open counts as holding no rows.
    const bool printersStored = m_printers.isOpen() && m_printers.rowCount() > 0;
    return m_sideFile.read(printersStored);
}

IniDocument PrinterStore::loadSideFile() {
    const std::optional<std::string> bytes = readSideFile();
    // When there are no bytes, an empty document is parsed.
    return IniDocument::parse(bytes ? std::string_view(*bytes) : std::string_view());
}

namespace {

// Makes the folder and the table when missing, then opens it. A folder that cannot be made is left for the
// table's own error to report. A table kept in an earlier layout or with narrower fields is brought to today's
// definition first, with all its rows.
void openOrCreate(Table& table, bool readOnly) {
    if (readOnly) {
        // The reading commands change nothing: a missing table stays missing and reads as empty.
        if (table.exists())
            table.open();
        return;
    }
    std::error_code ec;
    createPrivateFolders(table.folder(), ec);
    if (!table.exists())
        table.create(printerSchema());
    else if (!table.isOpen())
        table.conform(printerSchema());
    table.open();
}

} // namespace

void PrinterStore::openPrinterTable() {
    openOrCreate(m_printers, readOnly());
}

void PrinterStore::openJournal() {
    openOrCreate(m_journal, readOnly());
}

std::array<std::string, 6> PrinterStore::storedFigures() {
    IniDocument doc = loadSideFile();
    std::array<std::string, 6> out;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = doc.read(figureCaption(static_cast<Figure>(i)), kFigureKey, "0");
    return out;
}

} // namespace pt
