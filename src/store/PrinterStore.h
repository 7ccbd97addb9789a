#pragma once
// The printer store: the printer table basa, the replacement journal bdd_stat and the side file bd.ini.

#include "settings/IniFile.h"
#include "store/SideFile.h"
#include "store/StoreConnection.h"
#include "store/Table.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pt {

/// Column positions of the nine printer fields, in stored order.
enum class PrinterColumn {
    Number,                ///< "№", the row's number
    ComputerName,          ///< the computer's name
    PrinterName,           ///< the printer's name
    LoadDate,              ///< date of the last load that read the printer's report file
    TotalPages,            ///< total pages that the client agent reports
    PagesSinceLoad,        ///< pages since the previous load
    PagesSinceReplacement, ///< pages since the last cartridge replacement
    CartridgesReplaced,    ///< cartridges replaced so far
    ReplacementDate,       ///< date of the last cartridge replacement
    Count
};

/// The keys of a printer's section in bd.ini beside the nine fields.
enum class SideKey {
    TotalAtLastLoad, ///< the total pages as they stood at the end of the previous load
    Comment,         ///< the comment on the printer (its first line)
    /// The whole comment of several lines, line breaks escaped.
    CommentText,
    /// Newest first, the pages since replacement and the replacement date as they stood before each replacement,
    /// so that an undo can put them back.
    BeforeReplacement,
};

/// The stored names of the printer fields: the columns of basa and bdd_stat and the keys of a printer's bd.ini
/// section. They are part of the stored formats, spelling and all, and are spelled here only; code names a field
/// by its PrinterColumn or SideKey.
inline constexpr std::array<const char*, 9> kPrinterFieldNames{
    "№",                    // Number
    "names_comp",           // ComputerName
    "name_print",           // PrinterName
    "data_update",          // LoadDate
    "all_caunt",            // TotalPages
    "last_load_print",      // PagesSinceLoad
    "caunt_other_cartridg", // PagesSinceReplacement
    "cartridg_caunt",       // CartridgesReplaced
    "data_zameni_cartidg",  // ReplacementDate
};
inline constexpr std::array<const char*, 4> kSideKeyNames{
    "all_caunt_old", // TotalAtLastLoad
    "koments",       // Comment
    "koments_text",  // CommentText
    "cartridg_prev", // BeforeReplacement
};
static_assert(kPrinterFieldNames.size() == static_cast<std::size_t>(PrinterColumn::Count));

/// The stored name of a printer field.
constexpr const char* storedName(PrinterColumn column) {
    return kPrinterFieldNames[static_cast<std::size_t>(column)];
}
/// The stored name of a bd.ini key beside the fields.
constexpr const char* storedName(SideKey key) {
    return kSideKeyNames[static_cast<std::size_t>(key)];
}

/// The nine fields of basa and bdd_stat: types, widths, required flags; key on "№".
const TableSchema& printerSchema();

/// The grid titles of the nine columns ("№", "Имя компьютера", ...).
const std::array<std::string, 9>& printerColumnTitles();
/// The title of the column that rows of network printers add after the nine, in the grid and the exports: the
/// printer's lowest toner.
inline constexpr const char* kTonerColumnTitle = "Тонер";

/// The six summary figures, in display order.
enum class Figure { PrintedSheets, PaperPacks, Cartridges, Printers, Computers, Kinds, Count };
/// The caption of a figure, which is also the name of its section in bd.ini.
const std::string& figureCaption(Figure f);
/// The key under which bd.ini keeps a figure's value.
inline constexpr const char* kFigureKey = "равно";

/// The computer name, "_" and the printer name.
std::string printerKey(std::string_view computer, std::string_view printer);
/// A printer's section in bd.ini. It is the printer key's section when that one is the printer's own: its
/// names_comp and name_print hold the printer's names (as the side file keeps them: trimmed), or are not written (a section of an earlier version,
/// or one written by hand). Otherwise another printer whose names give the same key holds it ("a_b\c" and
/// "a\b_c", or names that differ only in letter case, which are different files here), and the printer's own is
/// the first of "KEY#2", "KEY#3", ... whose names are its. Nothing when the printer has no section.
std::optional<std::string> findPrinterSection(const IniDocument& doc, std::string_view computer,
                                              std::string_view printer);
/// The printer's section, claimed when it has none: the first of that list that no printer holds, with the
/// printer's names written into it so that every later load finds it again.
std::string claimPrinterSection(IniDocument& doc, std::string_view computer, std::string_view printer);

/// What tells printers apart wherever their names are matched (history, warnings, the grid's marks): both names
/// trimmed and folded, joined by a line break, so that "PC1"/"HP" and "pc1 "/"hp" are one printer.
std::string printerIdentity(std::string_view computer, std::string_view printer);
/// Why a printer with these names cannot have a row: a name longer than its field would show cut, and an
/// operation on the row would then address another section than the one keyed by the full names. Empty when
/// both names fit.
std::string rowNamesProblem(std::string_view computer, std::string_view printer);

/// The store's files under the program folder, and the two tables. The tables are created when missing. Both
/// tables and the history share one connection (connection()), whose main database is bdd/history.db, so that an
/// operation changes them in one transaction (StoreTransaction); bd.ini follows that transaction (SideFile).
class PrinterStore {
public:
    explicit PrinterStore(std::filesystem::path programFolder);

    /// Before the tables open: nothing is created or changed (the reading commands).
    void setReadOnly();
    bool readOnly() const { return m_connection.readOnly(); }
    StoreConnection& connection() { return m_connection; }
    /// The main database of connection().
    std::filesystem::path mainDatabaseFile() const { return printerFolder() / "history.db"; }

    std::filesystem::path printerFolder() const { return m_home / "bdd"; }
    std::filesystem::path journalFolder() const { return m_home / "bdd_stat"; }
    std::filesystem::path sideFilePath() const { return printerFolder() / "bd.ini"; }

    /// Start-up: folder bdd (made when missing, failures left to the table), table basa created when missing
    /// and opened.
    void openPrinterTable();
    /// Start-up: folder bdd_stat and table bdd_stat, likewise.
    void openJournal();

    Table& printers() { return m_printers; }
    Table& journal() { return m_journal; }
    /// bd.ini itself, key by key (reading it this way skips the checks of readSideFile()).
    IniFile sideFile() const { return IniFile(sideFilePath()); }
    /// bd.ini as the committed state's derived file: read, written and rebuilt through the databases.
    SideFile& committedSideFile() { return m_sideFile; }
    /// bd.ini's bytes as committed (SideFile::read); nothing when there is none.
    std::optional<std::string> readSideFile();
    /// bd.ini as committed, parsed.
    IniDocument loadSideFile();

    /// The stored figures; a missing section or key gives "0".
    std::array<std::string, 6> storedFigures();

private:
    std::filesystem::path m_home;
    StoreConnection m_connection;
    SideFile m_sideFile;
    Table m_printers;
    Table m_journal;
};

} // namespace pt
