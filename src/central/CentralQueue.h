#pragma once
// The office's history waiting to go to the central server, kept in the history file itself so that it is
// queued with the change that made it and survives restarts.

#include "history/HistoryStore.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pt {
class SqliteDatabase;
}

namespace pt::central {

/// One queued record. seq is the local sequence number: increasing, never reused in the file, the key (with the
/// office) under which the central server keeps the record.
struct QueuedRecord {
    enum class Kind { Printer, Load, Event, Warning, Departments, Prices };
    std::int64_t seq = 0;
    Kind kind = Kind::Load;
    std::int64_t at = 0;               ///< local seconds: the load, the event, the warning change
    int printerId = 0;                 ///< the printer's id in the office's history
    std::optional<std::int64_t> total; ///< Load: the running total; Event: the cartridge count
    std::int64_t pages = 0;            ///< Load: pages
    /// Printer: computer, printer, kind, computer_key, printer_key, kind_key, department. Event: the event's kind
    /// ("replacement", "undo"). Warning: the kind (empty: the warning went) and the text. Departments: the
    /// office's whole book as pairs member, department (member empty for a department's own name, so that one
    /// without members is there too). Prices: the office's every price change as fives kind_key, kind, from_day,
    /// kopecks, per_pages (both empty where the price was cleared).
    std::vector<std::string> texts;
};

/// Tables in history.db (made by the first use):
///   central_queue(seq, kind, at, printer_id, number, pages, texts)  the records not yet sent, in order
///   central_marks(name, value)           the last load and event ids queued
///   central_printers(printer_id, names)  each printer's names and department as last queued
///   central_warnings(printer_id, kind, text)  each printer's warning as last queued
///   central_books(name, texts)           the departments and the prices as last queued
///   central_state(name, value)           "down_since": since when the server is out of reach; "error": why
class CentralQueue {
public:
    /// Queues what the history gained since the last call: printers new or renamed or moved to another
    /// department, loads, cartridge events and changed warnings. Runs on the history's own connection inside a
    /// savepoint, so within a transaction that the caller holds it commits or rolls back with the caller's
    /// change; outside one it is its own transaction. Returns how many records were queued.
    static std::int64_t enqueue(history::HistoryStore& history);

    /// A queue on its own connection to the history file, for the sender and the status.
    explicit CentralQueue(SqliteDatabase& db);

    /// The oldest records, at most limit.
    std::vector<QueuedRecord> oldest(int limit);
    /// Forgets the records up to seq (sent).
    void removeThrough(std::int64_t seq);
    std::int64_t size();

    /// Since when the server has been out of reach (local seconds), empty when it was reached last time.
    std::optional<std::int64_t> downSince();
    std::string lastError();
    /// After a failed attempt at `now`: the first failure's time is kept.
    void markDown(std::int64_t now, const std::string& error);
    void markUp();

private:
    SqliteDatabase& m_db;
};

/// Makes the queue's tables when missing.
void ensureQueueTables(SqliteDatabase& db);

/// Makes every change of the history queue what it gained inside the change's own transaction (a hook run
/// before each commit), so that no change is ever committed without its records queued, while system.ini names a
/// central server ([central] url, read at each change); without one nothing is queued and no queue is made. A
/// queue that cannot be written fails the change, which then changes nothing.
void queueWithEachChange(history::HistoryStore& history, std::filesystem::path systemIni);

} // namespace pt::central
