/*
 * Keeps the records bound for the central server in a queue inside the SQLite history file.
 * enqueue compares the history's printers, warnings, department book and price book with copies of
 * what it last queued (central_printers, central_warnings, central_books). It also compares loads
 * and events with the last ids it queued (central_marks). It appends the differences to
 * central_queue and updates those copies, all inside one savepoint. The sender side reads the
 * oldest rows by seq, deletes them through a seq once sent, and keeps the down_since and error
 * state in central_state.
 */
#include "central/CentralQueue.h"

#include "central/CentralSettings.h"
#include "common/Error.h"
#include "history/Departments.h"
#include "history/Prices.h"
#include "store/SqliteDatabase.h"
#include "store/SqliteStatement.h"

#include <unordered_map>

namespace pt::central {
namespace {

// Every statement uses IF NOT EXISTS, so the schema runs again at each enqueue without harm.
// AUTOINCREMENT keeps seq from ever being reused after sent rows are deleted. number stays
// nullable for records that carry no total.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS central_queue (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    at INTEGER NOT NULL,
    printer_id INTEGER NOT NULL,
    number INTEGER,
    pages INTEGER NOT NULL DEFAULT 0,
    texts TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS central_marks (name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS central_printers (printer_id INTEGER PRIMARY KEY, texts TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS central_warnings (printer_id INTEGER PRIMARY KEY, kind TEXT NOT NULL, text TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS central_state (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS central_books (name TEXT PRIMARY KEY, texts TEXT NOT NULL);
)sql";

// Several texts in one column: each followed by a NUL (names never hold one).
std::string joinTexts(const std::vector<std::string>& texts) {
    // Example: {"a","b"} becomes "a\0b\0", and {""} becomes a single NUL. An empty list becomes
    // the empty string, which the book check below treats as an empty book.
    std::string out;
    for (const std::string& t : texts)
        out.append(t).push_back('\0');
    return out;
}

// Only text ending in a NUL yields an element, and trailing bytes without one are dropped.
// Example: "a\0\0" gives {"a",""}.
std::vector<std::string> splitTexts(const std::string& joined) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < joined.size(); ++i)
        if (joined[i] == '\0') {
            out.push_back(joined.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// Warning, and any value outside the listed cases, falls through to "warning".
const char* kindName(QueuedRecord::Kind kind) {
    switch (kind) {
    case QueuedRecord::Kind::Printer:
        return "printer";
    case QueuedRecord::Kind::Load:
        return "load";
    case QueuedRecord::Kind::Event:
        return "event";
    case QueuedRecord::Kind::Departments:
        return "departments";
    case QueuedRecord::Kind::Prices:
        return "prices";
    case QueuedRecord::Kind::Warning:
        break;
    }
    return "warning";
}

// The inverse of kindName: any name it does not recognise is read back as Warning.
QueuedRecord::Kind kindOf(const std::string& name) {
    if (name == "printer")
        return QueuedRecord::Kind::Printer;
    if (name == "load")
        return QueuedRecord::Kind::Load;
    if (name == "event")
        return QueuedRecord::Kind::Event;
    if (name == "departments")
        return QueuedRecord::Kind::Departments;
    if (name == "prices")
        return QueuedRecord::Kind::Prices;
    return QueuedRecord::Kind::Warning;
}

// Returns 0 when the mark was never set, so the first enqueue takes every load and event with id
// above 0.
std::int64_t mark(SqliteDatabase& db, const char* name) {
    SqliteStatement select(db, "SELECT value FROM central_marks WHERE name = ?");
    select.bindText(1, name);
    return select.step() ? select.columnInt(0) : 0;
}

void setMark(SqliteDatabase& db, const char* name, std::int64_t value) {
    SqliteStatement upsert(db, "INSERT INTO central_marks (name, value) VALUES (?, ?) "
                               "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
    upsert.bindText(1, name);
    upsert.bindInt(2, value);
    upsert.run();
}

// Text blobs with NULs go in as bytes of a known length.
void bindJoined(SqliteStatement& statement, int index, const std::string& joined) {
    statement.bindText(index, std::string_view(joined.data(), joined.size()));
}

// Nests inside whatever transaction the caller holds. Unless release() ran, the destructor undoes
// everything done since the constructor, including moved marks and remembered copies.
class Savepoint {
public:
    explicit Savepoint(SqliteDatabase& db) : m_db(db) { m_db.exec("SAVEPOINT central_enqueue"); }
    ~Savepoint() {
        if (!m_done) {
            try {
                m_db.exec("ROLLBACK TO central_enqueue; RELEASE central_enqueue");
            } catch (...) {
                // The error that left the savepoint is the one to report.
            }
        }
    }
    // m_done is set only after RELEASE succeeds, so a failed release still rolls back in the
    // destructor.
    void release() {
        m_db.exec("RELEASE central_enqueue");
        m_done = true;
    }

private:
    SqliteDatabase& m_db;
    bool m_done = false;
};

// The office's departments as one list: each department's name, then its members.
std::string departmentsText(history::HistoryStore& history) {
    history::DepartmentBook book(history);
    std::vector<std::string> texts;
    for (const std::string& department : book.departments()) {
        texts.emplace_back();
        texts.push_back(department);
    }
    for (const history::DepartmentMember& m : book.members()) {
        texts.push_back(m.member);
        texts.push_back(m.department);
    }
    return joinTexts(texts);
}

// Five texts per change. A cleared price leaves the last two texts empty.
std::string pricesText(history::HistoryStore& history) {
    std::vector<std::string> texts;
    for (const history::PriceChange& c : history::PriceBook(history).changes()) {
        texts.push_back(history::PriceBook::kindKey(c.kind));
        texts.push_back(c.kind);
        texts.push_back(std::to_string(c.from));
        texts.push_back(c.price ? std::to_string(c.price->kopecks) : std::string());
        texts.push_back(c.price ? std::to_string(c.price->perPages) : std::string());
    }
    return joinTexts(texts);
}

} // namespace

void ensureQueueTables(SqliteDatabase& db) {
    db.exec(kSchema);
}

// The settings are read again at every commit, so enabling or removing the url takes effect on the
// next change. A failed enqueue is rethrown with the file's name and leaves the hook by throwing.
void queueWithEachChange(history::HistoryStore& history, std::filesystem::path systemIni) {
    history.setBeforeCommit([systemIni = std::move(systemIni)](history::HistoryStore& changed) {
        if (!CentralSettings::fromSystemIni(systemIni).enabled())
            return;
        try {
            CentralQueue::enqueue(changed);
        } catch (const std::exception& e) {
            throw Error(std::string("Очередь для центрального сервера не записана в ") + changed.file().string() +
                        ": " + e.what());
        }
    });
}

// The tables are made before the savepoint opens, and every step after it rolls back together if
// any step throws.
std::int64_t CentralQueue::enqueue(history::HistoryStore& history) {
    SqliteDatabase& db = *history.database(true);
    ensureQueueTables(db);
    Savepoint savepoint(db);
    std::int64_t queued = 0;
    SqliteStatement insert(db, "INSERT INTO central_queue (kind, at, printer_id, number, pages, texts) "
                               "VALUES (?, ?, ?, ?, ?, ?)");
    // Binds and inserts one row and counts it in queued. A missing number is stored as NULL.
    auto put = [&](QueuedRecord::Kind kind, std::int64_t at, int printerId, std::optional<std::int64_t> number,
                   std::int64_t pages, const std::string& texts) {
        insert.bindText(1, kindName(kind));
        insert.bindInt(2, at);
        insert.bindInt(3, printerId);
        if (number)
            insert.bindInt(4, *number);
        else
            insert.bindNull(4);
        insert.bindInt(5, pages);
        bindJoined(insert, 6, texts);
        insert.run();
        ++queued;
    };

    // Printers first, so that the central server knows a printer before its loads.
    {
        // A printer is queued again whenever any of its seven texts differs from the copy last
        // queued, not only its name. printerKeys[p.id] gives an empty key for an id with no row.
        std::unordered_map<int, std::string> sent;
        SqliteStatement select(db, "SELECT printer_id, texts FROM central_printers");
        while (select.step())
            sent.emplace(static_cast<int>(select.columnInt(0)), select.columnText(1));
        const history::DepartmentOf departments = history::DepartmentBook(history).resolver();
        SqliteStatement keys(db, "SELECT id, printer_key FROM printers");
        std::unordered_map<int, std::string> printerKeys;
        while (keys.step())
            printerKeys.emplace(static_cast<int>(keys.columnInt(0)), keys.columnText(1));
        SqliteStatement remember(db, "INSERT INTO central_printers (printer_id, texts) VALUES (?, ?) "
                                     "ON CONFLICT (printer_id) DO UPDATE SET texts = excluded.texts");
        for (const history::HistoryPrinter& p : history.printers()) {
            const std::string texts = joinTexts(
                {p.computer, p.printer, p.kind, p.computerKey, printerKeys[p.id], p.kindKey, departments.of(p)});
            if (auto it = sent.find(p.id); it != sent.end() && it->second == texts)
                continue;
            // The copy is stored right after queueing, so the next enqueue compares against this
            // version.
            put(QueuedRecord::Kind::Printer, history.now(), p.id, std::nullopt, 0, texts);
            remember.bindInt(1, p.id);
            bindJoined(remember, 2, texts);
            remember.run();
        }
    }
    // Loads and events: the rows after those queued last time.
    {
        // Loads are copied by one SQL statement, and db.changes() counts them; texts takes its
        // empty default. Example: with mark 10 and loads 11 to 14, four rows are queued and the
        // mark becomes 14. If max(id) is not above the mark, the mark stays.
        const std::int64_t after = mark(db, "load");
        SqliteStatement copy(db, "INSERT INTO central_queue (kind, at, printer_id, number, pages) "
                                 "SELECT 'load', loaded_at, printer_id, total, pages FROM loads WHERE id > ? "
                                 "ORDER BY id");
        copy.bindInt(1, after);
        copy.run();
        queued += db.changes();
        SqliteStatement last(db, "SELECT max(id) FROM loads");
        if (last.step() && !last.columnIsNull(0) && last.columnInt(0) > after)
            setMark(db, "load", last.columnInt(0));
    }
    {
        // Events are read row by row because their kind must be NUL-joined into texts. lastId
        // follows the id order of the select.
        const std::int64_t after = mark(db, "event");
        SqliteStatement select(db, "SELECT id, happened_at, printer_id, kind, cartridges FROM events WHERE id > ? "
                                   "ORDER BY id");
        select.bindInt(1, after);
        std::int64_t lastId = after;
        while (select.step()) {
            lastId = select.columnInt(0);
            put(QueuedRecord::Kind::Event, select.columnInt(1), static_cast<int>(select.columnInt(2)),
                select.columnIsNull(4) ? std::nullopt : std::optional<std::int64_t>(select.columnInt(4)), 0,
                joinTexts({select.columnText(3)}));
        }
        if (lastId > after)
            setMark(db, "event", lastId);
    }
    // Warnings: each printer whose warning came, went or changed its text.
    {
        // Without a warnings table, now stays empty, so every warning queued earlier is sent below
        // as gone.
        std::unordered_map<int, std::pair<std::string, std::string>> now;
        if (db.hasTable("warnings")) {
            SqliteStatement select(db, "SELECT printer_id, kind, text FROM warnings");
            while (select.step())
                now[static_cast<int>(select.columnInt(0))] = {select.columnText(1), select.columnText(2)};
        }
        std::unordered_map<int, std::pair<std::string, std::string>> sent;
        SqliteStatement select(db, "SELECT printer_id, kind, text FROM central_warnings");
        while (select.step())
            sent[static_cast<int>(select.columnInt(0))] = {select.columnText(1), select.columnText(2)};
        SqliteStatement remember(db, "INSERT INTO central_warnings (printer_id, kind, text) VALUES (?, ?, ?) "
                                     "ON CONFLICT (printer_id) DO UPDATE SET kind = excluded.kind, "
                                     "text = excluded.text");
        SqliteStatement forget(db, "DELETE FROM central_warnings WHERE printer_id = ?");
        // New or changed warnings are queued with their kind and text.
        for (const auto& [id, warning] : now) {
            if (auto it = sent.find(id); it != sent.end() && it->second == warning)
                continue;
            put(QueuedRecord::Kind::Warning, history.now(), id, std::nullopt, 0,
                joinTexts({warning.first, warning.second}));
            remember.bindInt(1, id);
            remember.bindText(2, warning.first);
            remember.bindText(3, warning.second);
            remember.run();
        }
        // A warning that is no longer present is queued with two empty texts and its copy is
        // deleted, so it is reported gone only once.
        for (const auto& [id, warning] : sent) {
            if (now.count(id))
                continue;
            put(QueuedRecord::Kind::Warning, history.now(), id, std::nullopt, 0, joinTexts({"", ""}));
            forget.bindInt(1, id);
            forget.run();
        }
    }
    // The departments and the prices: the whole book again whenever it differs from the one queued last.
    {
        SqliteStatement select(db, "SELECT texts FROM central_books WHERE name = ?");
        SqliteStatement remember(db, "INSERT INTO central_books (name, texts) VALUES (?, ?) "
                                     "ON CONFLICT (name) DO UPDATE SET texts = excluded.texts");
        // Both books go with printer id 0. On the first run, with no stored copy, an empty book is
        // not queued. An empty book after a non-empty one is queued, because it differs from the
        // copy.
        const std::pair<QueuedRecord::Kind, std::string> books[] = {
            {QueuedRecord::Kind::Departments, departmentsText(history)},
            {QueuedRecord::Kind::Prices, pricesText(history)}};
        for (const auto& [kind, texts] : books) {
            // reset is needed so the statement can be bound and stepped again for the second book.
            select.reset();
            select.bindText(1, kindName(kind));
            const bool known = select.step();
            if (known ? select.columnText(0) == texts : texts.empty())
                continue;
            put(kind, history.now(), 0, std::nullopt, 0, texts);
            remember.bindText(1, kindName(kind));
            bindJoined(remember, 2, texts);
            remember.run();
        }
    }
    // Only here do the rows and the moved marks become part of the caller's change. A throw before
    // this leaves the marks where they were, so the same rows are taken next time.
    savepoint.release();
    return queued;
}

CentralQueue::CentralQueue(SqliteDatabase& db) : m_db(db) {
    ensureQueueTables(m_db);
}

// Rows come in seq order. total is set only when number is not NULL, and texts are split back from
// the NUL-joined column.
std::vector<QueuedRecord> CentralQueue::oldest(int limit) {
    std::vector<QueuedRecord> result;
    SqliteStatement select(m_db, "SELECT seq, kind, at, printer_id, number, pages, texts FROM central_queue "
                                 "ORDER BY seq LIMIT ?");
    select.bindInt(1, limit);
    while (select.step()) {
        QueuedRecord r;
        r.seq = select.columnInt(0);
        r.kind = kindOf(select.columnText(1));
        r.at = select.columnInt(2);
        r.printerId = static_cast<int>(select.columnInt(3));
        if (!select.columnIsNull(4))
            r.total = select.columnInt(4);
        r.pages = select.columnInt(5);
        r.texts = splitTexts(select.columnText(6));
        result.push_back(std::move(r));
    }
    return result;
}

// Deletes every row with seq up to and including the given one, not just the last batch.
void CentralQueue::removeThrough(std::int64_t seq) {
    SqliteStatement remove(m_db, "DELETE FROM central_queue WHERE seq <= ?");
    remove.bindInt(1, seq);
    remove.run();
}

std::int64_t CentralQueue::size() {
    SqliteStatement count(m_db, "SELECT count(*) FROM central_queue");
    count.step();
    return count.columnInt(0);
}

// The time is stored as decimal text by markDown and parsed back here.
std::optional<std::int64_t> CentralQueue::downSince() {
    SqliteStatement select(m_db, "SELECT value FROM central_state WHERE name = 'down_since'");
    if (!select.step())
        return std::nullopt;
    return std::stoll(select.columnText(0));
}

std::string CentralQueue::lastError() {
    SqliteStatement select(m_db, "SELECT value FROM central_state WHERE name = 'error'");
    return select.step() ? select.columnText(0) : std::string();
}

// INSERT OR IGNORE keeps the first failure's time while the error text is overwritten, and both
// writes go in one transaction. Example: failures at 100 and then 160 leave down_since at 100 and
// the error from 160.
void CentralQueue::markDown(std::int64_t now, const std::string& error) {
    SqliteWriteTransaction transaction(m_db);
    m_db.exec("INSERT OR IGNORE INTO central_state (name, value) VALUES ('down_since', '" + std::to_string(now) + "')");
    SqliteStatement upsert(m_db, "INSERT INTO central_state (name, value) VALUES ('error', ?) "
                                 "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
    upsert.bindText(1, error);
    upsert.run();
    transaction.commit();
}

// Removing both rows makes downSince empty and lastError return an empty string.
void CentralQueue::markUp() {
    m_db.exec("DELETE FROM central_state WHERE name IN ('down_since', 'error')");
}

} // namespace pt::central
