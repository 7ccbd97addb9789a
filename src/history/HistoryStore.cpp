/*
 * Opens the history file on first use, either through its own SQLite connection or through a
 * shared StoreConnection given by useConnection. Tables are created only for writing, and a file
 * with some core tables but not all is refused. Appends reach printer rows through printerId,
 * which uses three caches filled by readIds: folded key, exact text and stored names. A failed
 * write calls forget, so the caches and the store's own connection are rebuilt on next use. Commit
 * hooks set before opening are installed when the database opens; readers get empty results when
 * database(false) yields null.
 */
#include "history/HistoryStore.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "common/Text.h"
#include "store/PrinterStore.h"
#include "store/SqliteDatabase.h"
#include "store/SqliteStatement.h"
#include "store/StoreConnection.h"

#include <system_error>

namespace pt::history {
namespace {

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS printers (
    id INTEGER PRIMARY KEY,
    computer TEXT NOT NULL,
    printer TEXT NOT NULL,
    kind TEXT NOT NULL,
    computer_key TEXT NOT NULL,
    printer_key TEXT NOT NULL,
    kind_key TEXT NOT NULL,
    UNIQUE (computer_key, printer_key)
);
CREATE TABLE IF NOT EXISTS loads (
    id INTEGER PRIMARY KEY,
    loaded_at INTEGER NOT NULL,
    printer_id INTEGER NOT NULL REFERENCES printers(id),
    total INTEGER,
    pages INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS daily_pages (
    day INTEGER NOT NULL,
    printer_id INTEGER NOT NULL REFERENCES printers(id),
    pages INTEGER NOT NULL,
    loads INTEGER NOT NULL,
    PRIMARY KEY (day, printer_id)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS events (
    id INTEGER PRIMARY KEY,
    happened_at INTEGER NOT NULL,
    printer_id INTEGER NOT NULL REFERENCES printers(id),
    kind TEXT NOT NULL CHECK (kind IN ('replacement', 'undo')),
    cartridges INTEGER
);
CREATE INDEX IF NOT EXISTS events_by_printer ON events (printer_id, happened_at);
CREATE TABLE IF NOT EXISTS printer_state (
    printer_id INTEGER PRIMARY KEY REFERENCES printers(id),
    total INTEGER,
    file_time INTEGER NOT NULL,
    changed_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS warnings (
    printer_id INTEGER PRIMARY KEY REFERENCES printers(id),
    kind TEXT NOT NULL,
    text TEXT NOT NULL,
    cause TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS dismissals (
    printer_id INTEGER NOT NULL REFERENCES printers(id),
    kind TEXT NOT NULL,
    cause TEXT NOT NULL,
    PRIMARY KEY (printer_id, kind, cause)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS counter_falls (
    printer_id INTEGER PRIMARY KEY REFERENCES printers(id),
    text TEXT NOT NULL,
    cause TEXT NOT NULL
);
CREATE VIEW IF NOT EXISTS load_history AS
    SELECT datetime(l.loaded_at, 'unixepoch') AS loaded_at, p.computer, p.printer, l.total, l.pages
    FROM loads l JOIN printers p ON p.id = l.printer_id;
)sql";

} // namespace

std::filesystem::path HistoryStore::fileIn(const std::filesystem::path& programFolder) {
    return programFolder / "bdd" / kFileName;
}

HistoryStore::HistoryStore(std::filesystem::path file, HistoryClock clock)
    : m_file(std::move(file)), m_clock(std::move(clock)) {}

// An own connection goes away with m_own, so only a shared one needs its hooks cleared; they
// capture this.
HistoryStore::~HistoryStore() {
    // The shared connection outlives this store: it must not call it any more.
    if ((m_beforeCommit || m_afterCommit) && m_shared && m_shared->isOpen()) {
        m_shared->database().setBeforeCommit({});
        m_shared->database().setAfterCommit({});
    }
}

// The hook is always kept. It reaches the connection now only if the database is open, or else
// when database() opens it.
void HistoryStore::setBeforeCommit(std::function<void(HistoryStore&)> hook) {
    m_beforeCommit = std::move(hook);
    if (m_db)
        installCommitHooks();
}

void HistoryStore::setAfterCommit(std::function<void()> hook) {
    m_afterCommit = std::move(hook);
    if (m_db)
        installCommitHooks();
}

// The before-commit hook is wrapped so that it receives this store; an empty hook is not
// installed.
void HistoryStore::installCommitHooks() {
    if (m_beforeCommit)
        m_db->setBeforeCommit([this] { m_beforeCommit(*this); });
    if (m_afterCommit)
        m_db->setAfterCommit(m_afterCommit);
}

// A function-local static, built once; its order decides which missing table an error names.
const std::vector<std::string>& HistoryStore::coreTables() {
    static const std::vector<std::string> tables{"printers",      "loads",    "daily_pages", "events",
                                                 "printer_state", "warnings", "dismissals",  "counter_falls"};
    return tables;
}

namespace {

// Which of the core tables the file holds: none (a new file), all, or some (damaged: refused).
bool checkTables(SqliteDatabase& db, const std::filesystem::path& file) {
    // Queries main.sqlite_master once per core table. It returns true when all are there and false
    // when none are, and otherwise raises naming the first missing table in coreTables order.
    std::vector<std::string> missing;
    for (const std::string& table : HistoryStore::coreTables()) {
        SqliteStatement select(db, "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ?");
        select.bindText(1, table);
        if (!select.step())
            missing.push_back(table);
    }
    if (missing.empty())
        return true;
    if (missing.size() == HistoryStore::coreTables().size())
        return false;
    throw Error("Файл " + file.string() + " повреждён: в нём нет таблицы «" + missing.front() +
                "». Программа ничего в нём не изменила. Восстановите файл из резервной копии или переименуйте "
                "его, чтобы история началась заново.");
}

} // namespace

// forget drops any own connection and the caches, so the next database() takes the shared path.
void HistoryStore::useConnection(StoreConnection& connection) {
    forget();
    m_shared = &connection;
}

// m_exactIds starts empty again; printerId refills it lazily from m_ids, whose keys are the stored
// computer_key and printer_key joined by a newline.
void HistoryStore::readIds() {
    m_ids.clear();
    m_exactIds.clear();
    m_names.clear();
    SqliteStatement select(*m_db, "SELECT id, computer_key, printer_key, computer, printer FROM printers");
    while (select.step()) {
        const int id = static_cast<int>(select.columnInt(0));
        m_ids.emplace(select.columnText(1) + '\n' + select.columnText(2), id);
        m_names[id] = select.columnText(3) + '\n' + select.columnText(4);
    }
}

// Shared path: create is not looked at. A read-only connection without a complete history yields
// null, while a writable one gets the schema. The rollback count is recorded so that later calls
// notice a rollback and reread the ids.
SqliteDatabase* HistoryStore::database(bool create) {
    if (m_db) {
        // Ids read inside a transaction that was rolled back since may name rows that are gone.
        if (m_shared && m_shared->rollbacks() != m_rollbacksSeen) {
            m_rollbacksSeen = m_shared->rollbacks();
            readIds();
        }
        return m_db;
    }
    if (m_shared) {
        SqliteDatabase& db = m_shared->database();
        const bool complete = checkTables(db, m_file);
        if (!complete && m_shared->readOnly())
            return nullptr;
        if (!m_shared->readOnly())
            db.exec(kSchema);
        m_db = &db;
        m_rollbacksSeen = m_shared->rollbacks();
        readIds();
        installCommitHooks();
        return m_db;
    }
    // Own path: a missing file that is only read returns null without opening anything, so no file
    // is made.
    std::error_code ec;
    if (!create && !std::filesystem::exists(m_file, ec))
        return nullptr;
    if (create)
        createPrivateFolders(m_file.parent_path(), ec); // a failure shows in the open below
    // Opened for writing without being made: a reader changes nothing (no table, no mode), and modules that write
    // their own tables into an existing file can.
    auto db = std::make_unique<SqliteDatabase>(m_file, create);
    const bool complete = checkTables(*db, m_file);
    if (create) {
        // The connection is made durable before the schema is written into it.
        StoreConnection::makeDurable(*db, "main", m_file);
        db->exec(kSchema);
    } else if (!complete) {
        return nullptr; // a file without a history yet reads as an empty history
    }
    m_own = std::move(db);
    m_db = m_own.get();
    readIds();
    installCommitHooks();
    return m_db;
}

// m_shared is kept, so a store using a shared connection attaches to it again and rereads its ids
// on next use.
void HistoryStore::forget() {
    m_ids.clear();
    m_exactIds.clear();
    m_names.clear();
    m_own.reset();
    m_db = nullptr;
}

// Precondition: database(true) has run, since m_db is dereferenced on the insert path. A spelling
// that differs but folds to a known key is found in m_ids and then cached in m_exactIds, so next
// time it skips the folding. A new printer is inserted with its trimmed, folded keys and its kind,
// and the id is read back with last_insert_rowid().
int HistoryStore::printerId(std::string_view computer, std::string_view printer) {
    // Names as loaded last time find their id without folding them again.
    std::string exact;
    exact.reserve(computer.size() + 1 + printer.size());
    exact.append(computer).append(1, '\n').append(printer);
    if (auto it = m_exactIds.find(exact); it != m_exactIds.end())
        return it->second;
    const std::string key = printerIdentity(computer, printer);
    if (auto it = m_ids.find(key); it != m_ids.end()) {
        m_exactIds.emplace(std::move(exact), it->second);
        return it->second;
    }
    const std::string kind(IngestionPass::kindName(printer));
    SqliteStatement insert(*m_db, "INSERT INTO printers (computer, printer, kind, computer_key, printer_key, kind_key) "
                                  "VALUES (?, ?, ?, ?, ?, ?)");
    insert.bindText(1, computer);
    insert.bindText(2, printer);
    insert.bindText(3, kind);
    insert.bindText(4, text::foldCase(text::trim(computer)));
    insert.bindText(5, text::foldCase(text::trim(printer)));
    insert.bindText(6, text::foldCase(kind));
    insert.run();
    SqliteStatement last(*m_db, "SELECT last_insert_rowid()");
    last.step();
    const int id = static_cast<int>(last.columnInt(0));
    m_ids.emplace(key, id);
    m_names[id] = exact;
    m_exactIds.emplace(std::move(exact), id);
    return id;
}

// Stamps the whole load with one reading of the clock.
void HistoryStore::appendLoad(const std::vector<LoadedPrinter>& printers) {
    appendLoad(printers, now());
}

// An empty list returns before opening, so it never creates the file. Stored names are updated
// only when they differ from this load's names. Example: two loads on one day with 5 and 3 pages
// leave daily_pages at pages 8, loads 2; a load with -20 pages adds 0 to both tables. On any
// failure, forget() drops the ids and names cached inside the rolled-back transaction, then the
// error is raised again.
void HistoryStore::appendLoad(const std::vector<LoadedPrinter>& printers, LocalSeconds at) {
    if (printers.empty())
        return;
    SqliteDatabase& db = *database(true);
    const Day day = dayOf(at);
    try {
        SqliteWriteTransaction transaction(db);
        SqliteStatement rename(db, "UPDATE printers SET computer = ?, printer = ? WHERE id = ?");
        SqliteStatement insert(db, "INSERT INTO loads (loaded_at, printer_id, total, pages) VALUES (?, ?, ?, ?)");
        SqliteStatement daily(db, "INSERT INTO daily_pages (day, printer_id, pages, loads) VALUES (?, ?, ?, 1) "
                                  "ON CONFLICT (day, printer_id) DO UPDATE SET pages = pages + excluded.pages, "
                                  "loads = loads + 1");
        for (const LoadedPrinter& p : printers) {
            const int id = printerId(p.computer, p.printer);
            // The names shown are those of the latest load (letter case may change between loads).
            std::string names = p.computer + '\n' + p.printer;
            if (std::string& known = m_names[id]; known != names) {
                rename.bindText(1, p.computer);
                rename.bindText(2, p.printer);
                rename.bindInt(3, id);
                rename.run();
                known = std::move(names);
            }
            insert.bindInt(1, at);
            insert.bindInt(2, id);
            if (p.total)
                insert.bindInt(3, *p.total);
            else
                insert.bindNull(3);
            // A counter that fell (another printer in its place, a reset) printed no pages.
            const std::int64_t pages = p.pages > 0 ? p.pages : 0;
            insert.bindInt(4, pages);
            insert.run();
            daily.bindInt(1, day);
            daily.bindInt(2, id);
            daily.bindInt(3, pages);
            daily.run();
        }
        transaction.commit();
    } catch (...) {
        forget();
        throw;
    }
}

// The time is the clock's reading when the row is written. As in appendLoad, a failure clears the
// caches before the error is raised again.
void HistoryStore::appendEvent(HistoryEvent kind, std::string_view computer, std::string_view printer,
                               std::int64_t cartridges) {
    SqliteDatabase& db = *database(true);
    try {
        SqliteWriteTransaction transaction(db);
        SqliteStatement insert(db,
                               "INSERT INTO events (happened_at, printer_id, kind, cartridges) VALUES (?, ?, ?, ?)");
        insert.bindInt(1, now());
        insert.bindInt(2, printerId(computer, printer));
        insert.bindText(3, kind == HistoryEvent::Replacement ? "replacement" : "undo");
        insert.bindInt(4, cartridges);
        insert.run();
        transaction.commit();
    } catch (...) {
        forget();
        throw;
    }
}

// Ordered by id, that is, the order in which printers were first recorded.
std::vector<HistoryPrinter> HistoryStore::printers() {
    std::vector<HistoryPrinter> result;
    SqliteDatabase* db = database(false);
    if (!db)
        return result;
    SqliteStatement select(*db, "SELECT id, computer, printer, kind, computer_key, kind_key FROM printers ORDER BY id");
    while (select.step())
        result.push_back({static_cast<int>(select.columnInt(0)), select.columnText(1), select.columnText(2),
                          select.columnText(3), select.columnText(4), select.columnText(5)});
    return result;
}

// Both ends are included. When there is no history, visit is never called.
void HistoryStore::forEachDay(Day from, Day to,
                              const std::function<void(Day day, int printerId, std::int64_t pages)>& visit) {
    SqliteDatabase* db = database(false);
    if (!db)
        return;
    SqliteStatement select(*db, "SELECT day, printer_id, pages FROM daily_pages WHERE day BETWEEN ? AND ?");
    select.bindInt(1, from);
    select.bindInt(2, to);
    while (select.step())
        visit(select.columnInt(0), static_cast<int>(select.columnInt(1)), select.columnInt(2));
}

// Loads with the same time keep their insertion order through the id tie-break.
void HistoryStore::forEachLoad(int printerId, LocalSeconds from, LocalSeconds to,
                               const std::function<void(LocalSeconds at, std::int64_t pages)>& visit) {
    SqliteDatabase* db = database(false);
    if (!db)
        return;
    SqliteStatement select(*db, "SELECT loaded_at, pages FROM loads WHERE printer_id = ? AND loaded_at BETWEEN ? AND ? "
                                "ORDER BY loaded_at, id");
    select.bindInt(1, printerId);
    select.bindInt(2, from);
    select.bindInt(3, to);
    while (select.step())
        visit(select.columnInt(0), select.columnInt(1));
}

// Any kind other than "undo" reads as Replacement; the table's CHECK allows only the two values.
std::vector<HistoryEventRecord> HistoryStore::events() {
    std::vector<HistoryEventRecord> result;
    SqliteDatabase* db = database(false);
    if (!db)
        return result;
    SqliteStatement select(*db, "SELECT happened_at, printer_id, kind, cartridges FROM events ORDER BY id");
    while (select.step())
        result.push_back({select.columnInt(0), static_cast<int>(select.columnInt(1)),
                          select.columnText(2) == "undo" ? HistoryEvent::Undo : HistoryEvent::Replacement,
                          select.columnInt(3)});
    return result;
}

// min() over an empty table still returns one row, holding NULL, hence the columnIsNull test.
std::optional<Day> HistoryStore::firstDay() {
    SqliteDatabase* db = database(false);
    if (!db)
        return std::nullopt;
    SqliteStatement select(*db, "SELECT min(day) FROM daily_pages");
    if (!select.step() || select.columnIsNull(0))
        return std::nullopt;
    return select.columnInt(0);
}

} // namespace pt::history
