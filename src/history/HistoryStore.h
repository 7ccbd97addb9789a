#pragma once
// The history of loads and cartridge events, kept in its own SQLite file bdd/history.db.

#include "history/CalendarDay.h"
#include "store/IngestionPass.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pt {
class SqliteDatabase;
class StoreConnection;
} // namespace pt

namespace pt::history {

/// A printer the history has seen: its names as last loaded and the folded keys that group it.
struct HistoryPrinter {
    int id = 0;
    std::string computer;
    std::string printer;
    std::string kind; ///< the printer name without copy and PCL markers
    std::string computerKey;
    std::string kindKey;
};

enum class HistoryEvent { Replacement, Undo };

/// One cartridge event as recorded.
struct HistoryEventRecord {
    LocalSeconds at = 0;
    int printerId = 0;
    HistoryEvent kind = HistoryEvent::Replacement;
    std::int64_t cartridges = 0;
};

/// Tables (any SQL tool reads them; "load_history" is a view with names and readable times):
///   printers(id, computer, printer, kind, computer_key, printer_key, kind_key)
///   loads(id, loaded_at, printer_id, total, pages)         one row per printer per load
///   daily_pages(day, printer_id, pages, loads)             per-day sums, kept up to date by every append
///   events(id, happened_at, printer_id, kind, cartridges)  cartridge replacements and undos
///   printer_state(printer_id, total, file_time, changed_at) when each report last changed, for silence
///   warnings(printer_id, kind, text, cause), dismissals(printer_id, kind, cause)
///   counter_falls(printer_id, text, cause)                 fallen counters shown until dismissed
/// Times are local wall-clock seconds since 1970-01-01, days are local calendar days since then. The file is
/// opened on first use and created by the first write; reading a missing file reads an empty history. A store that
/// only reads opens the file read-only and changes nothing. A file that holds some of these tables but not all is
/// refused by name (a damaged history would give printers' ids to others), never completed with empty ones.
/// The program's own store writes through the printer store's connection (useConnection), so that a load or a
/// cartridge event changes the history in the same transaction as the printer table, the journal and bd.ini.
/// One object belongs to one thread; other threads open their own on the same file.
class HistoryStore {
public:
    static constexpr const char* kFileName = "history.db";
    /// bdd/history.db under the program folder.
    static std::filesystem::path fileIn(const std::filesystem::path& programFolder);

    explicit HistoryStore(std::filesystem::path file, HistoryClock clock = HistoryClock::system());
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::filesystem::path& file() const { return m_file; }
    /// Before first use: work through this connection, whose main database is the history file.
    void useConnection(StoreConnection& connection);
    /// The tables every history file holds together; a file with some of them and not all is damaged.
    static const std::vector<std::string>& coreTables();
    LocalSeconds now() const { return m_clock.now(); }
    Day today() const { return dayOf(now()); }

    /// One record per printer, all at the clock's present moment, and the per-day sums, in one transaction.
    void appendLoad(const std::vector<LoadedPrinter>& printers);
    /// The same at a given moment (the load's own, taken at its start). A printer's pages count at least 0: a
    /// fallen counter takes nothing off the day's pages.
    void appendLoad(const std::vector<LoadedPrinter>& printers, LocalSeconds at);
    /// A cartridge replacement or its undo for the printer, with the cartridge count it left.
    void appendEvent(HistoryEvent kind, std::string_view computer, std::string_view printer, std::int64_t cartridges);

    std::vector<HistoryPrinter> printers();
    /// Every per-day sum from..to (both included), in day order.
    void forEachDay(Day from, Day to, const std::function<void(Day day, int printerId, std::int64_t pages)>& visit);
    /// One printer's load records from..to (local seconds, both included), in time order.
    void forEachLoad(int printerId, LocalSeconds from, LocalSeconds to,
                     const std::function<void(LocalSeconds at, std::int64_t pages)>& visit);
    std::vector<HistoryEventRecord> events();
    /// The first day with a record, or empty for an empty history.
    std::optional<Day> firstDay();

    /// The open connection, made (and the file created, with create) when needed; nullptr for a missing file
    /// that is only read.
    SqliteDatabase* database(bool create);

    /// Work that belongs to every change of the history: runs inside each write transaction of the connection the
    /// history is written through, just before it commits (SqliteDatabase::setBeforeCommit), from the moment
    /// the history is opened. What it writes commits with the change or not at all; when it raises, the change
    /// fails.
    void setBeforeCommit(std::function<void(HistoryStore&)> hook);
    /// Runs after each of those transactions has committed (SqliteDatabase::setAfterCommit).
    void setAfterCommit(std::function<void()> hook);

    /// The id of a printer (added when new); the file must be open for writing (database(true)).
    int printerId(std::string_view computer, std::string_view printer);
    /// After a failed write: the remembered ids and names may name rows rolled back, so the next use reopens
    /// the file and reads them again.
    void forget();

private:
    void readIds();
    void installCommitHooks();

    std::filesystem::path m_file;
    HistoryClock m_clock;
    StoreConnection* m_shared = nullptr;
    std::uint64_t m_rollbacksSeen = 0;
    std::unique_ptr<SqliteDatabase> m_own;
    SqliteDatabase* m_db = nullptr;
    std::unordered_map<std::string, int> m_ids;      // folded "computer\nprinter" -> printers.id
    std::unordered_map<std::string, int> m_exactIds; // "computer\nprinter" as given -> printers.id
    std::unordered_map<int, std::string> m_names;    // printers.id -> "computer\nprinter" as stored
    std::function<void(HistoryStore&)> m_beforeCommit;
    std::function<void()> m_afterCommit;
};

} // namespace pt::history
