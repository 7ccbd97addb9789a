#include "store/Table.h"

#include "common/Error.h"
#include "common/IntText.h"
#include "common/Text.h"
#include "store/LockFile.h"
#include "store/SqliteDatabase.h"
#include "store/SqliteStatement.h"
#include "store/StoreConnection.h"

#include <system_error>

namespace pt {
namespace {

// Identifiers in double quotes, so that field names such as "№" are plain column names any SQL tool reads.
std::string sqlName(std::string_view name) {
    // Same quoting as elsewhere: a"b becomes "a""b".
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Schema order here matches the parameter order of bindRow and the column order of readRow.
std::string columnList(const TableSchema& schema) {
    std::string out;
    for (std::size_t i = 0; i < schema.fields.size(); ++i)
        out += (i ? ", " : "") + sqlName(schema.fields[i].name);
    return out;
}

// The declared type carries what the engine needs beside the name: INTEGER, or VARCHAR(width) for a text field
// of a fixed width (SQLite keeps the width in the table's definition; the engine cuts text to it).
std::string declaredType(const FieldDef& f) {
    // A text field of width 0 has no limit and is declared TEXT.
    if (f.type == FieldType::Integer)
        return "INTEGER";
    return f.width > 0 ? "VARCHAR(" + std::to_string(f.width) + ")" : "TEXT";
}

// Example: a key field № (Integer) and a required Name (Text, width 40) give CREATE TABLE "t" ("№"
// INTEGER PRIMARY KEY NOT NULL, "Name" VARCHAR(40) NOT NULL). In SQLite an INTEGER PRIMARY KEY
// column is the rowid.
std::string createStatement(const std::string& table, const TableSchema& schema) {
    std::string columns;
    for (std::size_t i = 0; i < schema.fields.size(); ++i) {
        const FieldDef& f = schema.fields[i];
        const bool isKey = i == schema.keyField;
        columns += (i ? ", " : "") + sqlName(f.name) + " " + declaredType(f);
        if (isKey)
            columns += " PRIMARY KEY";
        if (isKey || f.required)
            columns += " NOT NULL";
    }
    return "CREATE TABLE " + sqlName(table) + " (" + columns + ")";
}

bool tableExists(SqliteDatabase& db, const std::string& table, const std::string& schema = "main") {
    // It looks in the given schema's sqlite_master, so attached files are searched and not only
    // main.
    SqliteStatement stmt(db, "SELECT 1 FROM " + sqlName(schema) + ".sqlite_master WHERE type = 'table' AND name = ?");
    stmt.bindText(1, table);
    return stmt.step();
}

// The fields of a named table, from its definition.
std::optional<TableSchema> namedSchema(SqliteDatabase& db, const std::string& table,
                                       const std::string& schemaName = "main") {
    if (!tableExists(db, table, schemaName))
        return std::nullopt;
    SqliteStatement stmt(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?, ?) ORDER BY cid");
    stmt.bindText(1, table);
    stmt.bindText(2, schemaName);
    TableSchema s;
    bool haveKey = false;
    while (stmt.step()) {
        FieldDef f;
        f.name = stmt.columnText(0);
        const std::string type = text::toUpperAscii(stmt.columnText(1));
        f.type = type == "INTEGER" ? FieldType::Integer : FieldType::Text;
        // "VARCHAR(40)" has 11 characters, so substr(8, 2) is "40". A width that is not a number
        // reads as 0, meaning no limit.
        if (type.rfind("VARCHAR(", 0) == 0)
            f.width = static_cast<int>(tryParseInt32(type.substr(8, type.size() - 9)).value_or(0));
        // Only the column with pk 1 becomes the key field.
        const bool isKey = stmt.columnInt(3) == 1;
        f.required = stmt.columnInt(2) != 0;
        if (isKey) {
            s.keyField = s.fields.size();
            haveKey = true;
        }
        s.fields.push_back(std::move(f));
    }
    // With no fields or no key, the result is empty; callers then check for the earlier layout or
    // report a corrupt table.
    if (s.fields.empty() || !haveKey)
        return std::nullopt;
    return s;
}

// The earlier layout: rows in pt_rows with columns c0, c1, ... and the field definitions in pt_fields.
const char* const kOldRows = "pt_rows";
const char* const kOldFields = "pt_fields";

// Field types in pt_fields are matched against lowercase "integer"; anything else is text. Fields
// come in pos order.
std::optional<TableSchema> oldLayoutSchema(SqliteDatabase& db) {
    if (!tableExists(db, kOldRows) || !tableExists(db, kOldFields))
        return std::nullopt;
    SqliteStatement stmt(db, std::string("SELECT name, type, width, required, is_key FROM ") + kOldFields +
                                 " ORDER BY pos");
    TableSchema s;
    bool haveKey = false;
    while (stmt.step()) {
        FieldDef f;
        f.name = stmt.columnText(0);
        f.type = stmt.columnText(1) == "integer" ? FieldType::Integer : FieldType::Text;
        f.width = static_cast<int>(stmt.columnInt(2));
        f.required = stmt.columnInt(3) != 0;
        if (stmt.columnInt(4) != 0) {
            s.keyField = s.fields.size();
            haveKey = true;
        }
        s.fields.push_back(std::move(f));
    }
    if (s.fields.empty() || !haveKey)
        return std::nullopt;
    return s;
}

// Same fields, types and key in the same order: a table the schema can take over, widths aside.
bool sameFields(const TableSchema& a, const TableSchema& b) {
    // Widths and required flags are left to sameWidths; a mismatch here makes conform() refuse the
    // table.
    if (a.fields.size() != b.fields.size() || a.keyField != b.keyField)
        return false;
    for (std::size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].name != b.fields[i].name || a.fields[i].type != b.fields[i].type)
            return false;
    return true;
}

// The schema with every text field at least as wide as the stored one, so that no stored text is cut.
TableSchema widened(const TableSchema& stored, const TableSchema& wanted) {
    TableSchema out = wanted;
    for (std::size_t i = 0; i < out.fields.size(); ++i) {
        FieldDef& f = out.fields[i];
        const int had = stored.fields[i].width;
        // Widths only grow: wanted 20 with stored 30 becomes 30, and stored 0 (no limit) becomes
        // 0. Stored 10 keeps the wanted 20, and a wanted 0 stays unlimited.
        if (f.type == FieldType::Text && f.width > 0 && (had == 0 || had > f.width))
            f.width = had;
    }
    return out;
}

bool sameWidths(const TableSchema& a, const TableSchema& b) {
    // Required flags are compared as well, so a change of NOT NULL also rebuilds the table.
    // Callers pass schemas of equal size, checked by sameFields.
    for (std::size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].width != b.fields[i].width || a.fields[i].required != b.fields[i].required)
            return false;
    return true;
}

[[noreturn]] void throwClosed() {
    throw Error("Cannot perform this operation on a closed dataset");
}

} // namespace

struct Table::Impl {
    std::filesystem::path folder;
    std::string name;
    TableSchema schema;
    LockFile lock;
    StoreConnection* shared = nullptr; // the connection this table is attached to, when it shares one
    std::string schemaName = "main";
    std::unique_ptr<SqliteDatabase> own; // the table's own connection, when it shares none
    SqliteDatabase* db = nullptr;        // the connection in use while open
    bool ownsTransaction = false;        // the outermost begin() began the connection's transaction
    std::unique_ptr<SqliteStatement> insertStmt;
    std::unique_ptr<SqliteStatement> updateStmt;
    std::unique_ptr<SqliteStatement> deleteStmt;
    std::unique_ptr<SqliteStatement> findStmt;
    std::unique_ptr<SqliteStatement> allStmt;
    std::unique_ptr<SqliteStatement> countStmt;
    std::function<void()> listener;
    // Counts nested begin() calls; SQL runs only on the step from 0 to 1 and from 1 to 0.
    int transactionDepth = 0;
    // Set by changed() inside a transaction and consumed at the outermost commit or at rollback,
    // so the listener hears once.
    bool changedInTransaction = false;

    // The lock file's path is fixed here, as folder/name.lck next to the table's file.
    Impl(std::filesystem::path f, std::string n)
        : folder(std::move(f)), name(std::move(n)), lock(folder / (name + ".lck")) {}

    std::filesystem::path file() const { return folder / (name + ".db"); }

    void requireOpen() const {
        if (!db)
            throwClosed();
    }

    void changed() {
        if (transactionDepth > 0)
            changedInTransaction = true;
        else if (listener)
            listener();
    }

    void closeConnection() {
        // The statements are finalized before the connection goes, since SQLite will not close a
        // connection with unfinalized statements.
        insertStmt.reset();
        updateStmt.reset();
        deleteStmt.reset();
        findStmt.reset();
        allStmt.reset();
        countStmt.reset();
        // An open transaction or savepoint of this table is undone before the connection is
        // dropped.
        if (db && transactionDepth > 0) {
            try {
                rollbackSql();
            } catch (...) {
                // Closing the connection rolls back as well.
            }
        }
        // Only an own connection is closed here; a shared one stays open, with the schema still
        // attached.
        own.reset();
        db = nullptr;
        transactionDepth = 0;
        changedInTransaction = false;
    }

    // Schema-qualified, e.g. "main"."t", so the same SQL works on an own or an attached file.
    std::string table() const { return sqlName(schemaName) + "." + sqlName(name); }

    // The savepoint is named after the table, e.g. "pt_table_t".
    std::string savepoint() const { return sqlName("pt_table_" + name); }

    void rollbackSql() {
        // A transaction this table began is rolled back whole. A savepoint is rolled back and
        // released, so the outer transaction stays open. That step is skipped when the connection
        // has no transaction left.
        if (ownsTransaction)
            db->exec("ROLLBACK");
        else if (db->inTransaction())
            db->exec("ROLLBACK TO " + savepoint() + "; RELEASE " + savepoint());
    }

    void readSchema() {
        auto s = namedSchema(*db, name, schemaName);
        if (!s) {
            // The earlier layout is told apart from damage, so the message says the file needs
            // conform() first.
            if (oldLayoutSchema(*db))
                throw Error("Table has the earlier layout and must be converted first: " + file().string());
            throw Error("Corrupt table: " + file().string());
        }
        schema = std::move(*s);
    }

    void prepare() {
        const std::string cols = columnList(schema);
        const std::string key = sqlName(schema.fields[schema.keyField].name);
        std::string params;
        std::string sets;
        for (std::size_t i = 0; i < schema.fields.size(); ++i) {
            params += (i ? ", ?" : "?");
            // Numbered parameters: with three fields, update reads SET "a" = ?1, "b" = ?2, "c" =
            // ?3 WHERE key = ?4. bindRow fills 1..n and bindKey fills n+1.
            sets += (i ? ", " : "") + sqlName(schema.fields[i].name) + " = ?" + std::to_string(i + 1);
        }
        insertStmt = std::make_unique<SqliteStatement>(*db, "INSERT INTO " + table() + " (" + cols + ") VALUES (" +
                                                                params + ")");
        updateStmt = std::make_unique<SqliteStatement>(*db, "UPDATE " + table() + " SET " + sets + " WHERE " + key +
                                                                " = ?" + std::to_string(schema.fields.size() + 1));
        deleteStmt = std::make_unique<SqliteStatement>(*db, "DELETE FROM " + table() + " WHERE " + key + " = ?");
        findStmt =
            std::make_unique<SqliteStatement>(*db, "SELECT " + cols + " FROM " + table() + " WHERE " + key + " = ?");
        allStmt = std::make_unique<SqliteStatement>(*db, "SELECT " + cols + " FROM " + table() + " ORDER BY " + key);
        countStmt = std::make_unique<SqliteStatement>(*db, "SELECT count(*) FROM " + table());
    }

    void openConnection(bool exclusive) {
        // Already open: only an upgrade to an exclusive lock is tried, and a failed upgrade leaves
        // the shared open as it was.
        if (db) {
            if (exclusive && !lock.isExclusive() && !lock.tryLock(true))
                throw Error("Table is busy: " + file().string());
            return;
        }
        // The file must already exist; opening never creates a table, create() does.
        if (!std::filesystem::exists(file()))
            throw Error("Table does not exist: " + file().string());
        // The lock is taken before any connection, so a busy table is refused without touching the
        // file.
        if (!lock.tryLock(exclusive))
            throw Error("Table is busy: " + file().string());
        try {
            if (shared) {
                shared->attach(schemaName, file());
                db = &shared->database();
            } else {
                own = std::make_unique<SqliteDatabase>(file(), false);
                db = own.get();
                // An own connection gets the same rollback journal and full sync as an attached
                // one.
                StoreConnection::makeDurable(*db, "main", file());
            }
            readSchema();
            prepare();
        } catch (...) {
            closeConnection();
            lock.unlock();
            throw;
        }
    }

    // Binds the row's values to parameters first..first+n-1, cutting text to width and checking required fields.
    void bindRow(SqliteStatement& stmt, const Row& row, int first) const {
        // The value count must equal the field count exactly.
        if (row.size() != schema.fields.size())
            throw Error("Row has " + std::to_string(row.size()) + " values; table " + name + " has " +
                        std::to_string(schema.fields.size()) + " fields");
        for (std::size_t i = 0; i < row.size(); ++i) {
            const FieldDef& f = schema.fields[i];
            const int index = first + static_cast<int>(i);
            const std::string& value = row[i];
            // Empty text is stored as NULL; the key field and required fields refuse it.
            if (value.empty()) {
                if (f.required || i == schema.keyField)
                    throw Error("Field '" + f.name + "' must have a value");
                stmt.bindNull(index);
            } else if (f.type == FieldType::Integer) {
                // parseInt32 raises for text that is not a number.
                stmt.bindInt(index, parseInt32(value));
            } else if (f.width > 0) {
                // Text is cut to the field's width before binding.
                stmt.bindText(index, text::leftChars(value, static_cast<std::size_t>(f.width)));
            } else {
                stmt.bindText(index, value);
            }
        }
    }

    // Binds a key value for a lookup; false when it cannot match any row (not a number for an integer key).
    bool bindKey(SqliteStatement& stmt, int index, const std::string& key) const {
        const FieldDef& f = schema.fields[schema.keyField];
        if (f.type == FieldType::Integer) {
            // A key that is not a number cannot match an integer key, so callers treat it as no
            // row rather than an error.
            auto n = tryParseInt32(key);
            if (!n)
                return false;
            stmt.bindInt(index, *n);
        } else {
            // The key is cut like a stored value, so an over-long key still finds the row stored
            // from it.
            stmt.bindText(index, f.width > 0 ? text::leftChars(key, static_cast<std::size_t>(f.width)) : key);
        }
        return true;
    }

    Row readRow(const SqliteStatement& stmt) const {
        Row row(schema.fields.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int c = static_cast<int>(i);
            // A NULL stays empty text, so NULL and '' read the same.
            if (stmt.columnIsNull(c))
                continue;
            row[i] = schema.fields[i].type == FieldType::Integer ? intToText(stmt.columnInt(c)) : stmt.columnText(c);
        }
        return row;
    }

    std::vector<Row> readAll(SqliteStatement& stmt) const {
        std::vector<Row> out;
        try {
            // The reset on both paths keeps the statement from staying mid-step after an error.
            while (stmt.step())
                out.push_back(readRow(stmt));
        } catch (...) {
            stmt.reset();
            throw;
        }
        stmt.reset();
        return out;
    }

    void insert(const Row& row) {
        // Clears the previous run's bindings before new ones.
        insertStmt->reset();
        bindRow(*insertStmt, row, 1);
        try {
            insertStmt->run();
        } catch (const Error& e) {
            // SQLite's message for a duplicate key names a UNIQUE constraint; such a failure is
            // reported as a key violation.
            if (std::string(e.what()).find("UNIQUE") != std::string::npos)
                throw Error(std::string("Key violation: ") + e.what());
            throw;
        }
    }
};

Table::Table(std::filesystem::path folder, std::string name)
    : m(std::make_unique<Impl>(std::move(folder), std::move(name))) {}

Table::~Table() = default;

const std::filesystem::path& Table::folder() const {
    return m->folder;
}
const std::string& Table::name() const {
    return m->name;
}
std::filesystem::path Table::file() const {
    return m->file();
}

bool Table::exists() const {
    // The error-code overload gives false on any filesystem error instead of raising.
    std::error_code ec;
    return std::filesystem::is_regular_file(m->file(), ec);
}

void Table::create(const TableSchema& schema) {
    if (exists())
        throw Error("Table already exists: " + file().string());
    // The key index must point into the field list.
    if (schema.fields.empty() || schema.keyField >= schema.fields.size())
        throw Error("Invalid table definition: " + m->name);
    // true makes the file when it is missing.
    SqliteDatabase db(file(), true);
    try {
        StoreConnection::makeDurable(db, "main", file());
        db.exec(createStatement(m->name, schema));
    } catch (...) {
        // Leave no half-made table behind.
        std::error_code ec;
        // The error-code overload keeps a failed removal from hiding the original error.
        std::filesystem::remove(file(), ec);
        throw;
    }
}

bool Table::conform(const TableSchema& schema) {
    if (isOpen())
        throw Error("Table is open: " + file().string());
    if (!exists())
        throw Error("Table does not exist: " + file().string());
    // A separate exclusive lock on the table's lock file, since conform() may rewrite the table.
    LockFile lock(m->lock.path());
    if (!lock.tryLock(true))
        throw Error("Table is busy: " + file().string());
    SqliteDatabase db(file(), false);
    db.exec("BEGIN"); // the lock file keeps everyone else out; a table already in shape gets no write
    try {
        const std::string table = sqlName(m->name);
        bool changed = false;
        if (auto stored = namedSchema(db, m->name)) {
            if (!sameFields(*stored, schema))
                throw Error("Table holds other fields than expected: " + file().string());
            const TableSchema target = widened(*stored, schema);
            // A rebuild happens only when a width or required flag must change.
            if (!sameWidths(*stored, target)) {
                // SQLite cannot change a column's declared type in place: the rows move to a table of the new
                // definition, which then takes the old one's name.
                const std::string scratch = sqlName(m->name + "_widened");
                // A table already under the scratch name is cleared first.
                db.exec("DROP TABLE IF EXISTS " + scratch);
                db.exec(createStatement(m->name + "_widened", target));
                // Columns are copied by name in the schema's order.
                db.exec("INSERT INTO " + scratch + " SELECT " + columnList(target) + " FROM " + table);
                db.exec("DROP TABLE " + table);
                db.exec("ALTER TABLE " + scratch + " RENAME TO " + table);
                changed = true;
            }
        } else if (auto old = oldLayoutSchema(db)) {
            if (!sameFields(*old, schema))
                throw Error("Table holds other fields than expected: " + file().string());
            const TableSchema target = widened(*old, schema);
            std::string oldColumns;
            // Old columns map by position: three fields read "c0, c1, c2".
            for (std::size_t i = 0; i < target.fields.size(); ++i)
                oldColumns += (i ? ", c" : "c") + std::to_string(i);
            db.exec(createStatement(m->name, target));
            db.exec("INSERT INTO " + table + " (" + columnList(target) + ") SELECT " + oldColumns + " FROM " +
                    kOldRows);
            db.exec(std::string("DROP TABLE ") + kOldRows);
            db.exec(std::string("DROP TABLE ") + kOldFields);
            changed = true;
        } else {
            throw Error("Corrupt table: " + file().string());
        }
        // The result tells the caller whether anything was rewritten.
        db.exec("COMMIT");
        return changed;
    } catch (...) {
        try {
            db.exec("ROLLBACK");
        } catch (...) {
            // Closing the connection rolls back as well.
        }
        throw;
    }
}

void Table::open() {
    m->openConnection(false);
}
void Table::openExclusive() {
    m->openConnection(true);
}

void Table::close() {
    // Read before closeConnection() clears them, so the listener can hear of changes the close
    // rolled back.
    const bool wasOpen = m->db != nullptr;
    const bool pending = m->changedInTransaction;
    m->closeConnection();
    m->lock.unlock();
    if (wasOpen && pending && m->listener)
        m->listener(); // an open transaction was rolled back
}

bool Table::isOpen() const {
    return m->db != nullptr;
}
bool Table::isExclusive() const {
    // Exclusive only while open; after close the lock may still report its last state.
    return m->db != nullptr && m->lock.isExclusive();
}

const TableSchema& Table::schema() const {
    return m->schema;
}

int Table::fieldIndex(const std::string& fieldName) const {
    // Names must match exactly, case included; -1 when none does.
    for (std::size_t i = 0; i < m->schema.fields.size(); ++i)
        if (m->schema.fields[i].name == fieldName)
            return static_cast<int>(i);
    return -1;
}

void Table::empty() {
    m->requireOpen();
    // Emptying needs an exclusive open.
    if (!m->lock.isExclusive())
        throw Error("Table is not open exclusively: " + file().string());
    // The listener hears of it even when the table was already empty.
    m->db->exec("DELETE FROM " + m->table());
    m->changed();
}

std::vector<Row> Table::rows() const {
    m->requireOpen();
    return m->readAll(*m->allStmt);
}

std::vector<Row> Table::rowsWithoutLock() const {
    if (!std::filesystem::exists(file()))
        return {};
    // A separate Impl with its own read-only connection, so this table's statements, lock and
    // transaction stay untouched.
    Impl reader(m->folder, m->name); // its lock file object stays unused
    // Opened read-only: a reader that takes no lock must not be able to write or take a write lock either.
    reader.own = std::make_unique<SqliteDatabase>(file(), SqliteDatabase::Access::ReadOnly);
    reader.db = reader.own.get();
    reader.readSchema();
    // Built here because the reader never runs prepare().
    SqliteStatement all(*reader.db, "SELECT " + columnList(reader.schema) + " FROM " + reader.table() + " ORDER BY " +
                                        sqlName(reader.schema.fields[reader.schema.keyField].name));
    return reader.readAll(all);
}

int Table::rowCount() const {
    m->requireOpen();
    SqliteStatement& s = *m->countStmt;
    s.reset();
    // An empty result reads as 0. The second reset ends the statement, so it does not stay
    // mid-step.
    int n = s.step() ? static_cast<int>(s.columnInt(0)) : 0;
    s.reset();
    return n;
}

std::optional<Row> Table::find(const std::string& key) const {
    m->requireOpen();
    SqliteStatement& s = *m->findStmt;
    s.reset();
    // A key that cannot match gives no row without running the query.
    if (!m->bindKey(s, 1, key))
        return std::nullopt;
    // The key is the primary key, so at most one row comes back.
    auto found = m->readAll(s);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

void Table::append(const Row& row) {
    m->requireOpen();
    // A duplicate key raises "Key violation" and changed() is not reached.
    m->insert(row);
    m->changed();
}

void Table::appendAll(const std::vector<Row>& rows) {
    m->requireOpen();
    // All inserts share one transaction or savepoint, and the listener hears once, at the
    // outermost commit. An empty list changes nothing and the listener stays silent.
    begin();
    try {
        for (const Row& row : rows)
            m->insert(row);
        if (!rows.empty())
            m->changed();
        commit();
    } catch (...) {
        // rollback() undoes every level, a begin() made by the caller included.
        rollback();
        throw;
    }
}

void Table::update(const Row& row) {
    m->requireOpen();
    SqliteStatement& s = *m->updateStmt;
    s.reset();
    m->bindRow(s, row, 1);
    // The WHERE key is the row's own key value, so update finds the row by the key it writes.
    const std::string& key = row.at(m->schema.keyField);
    if (!m->bindKey(s, static_cast<int>(m->schema.fields.size()) + 1, key))
        throw Error("Record not found: " + key);
    s.run();
    // changes() is 0 when no row has the key.
    if (m->db->changes() == 0)
        throw Error("Record not found: " + key);
    m->changed();
}

void Table::remove(const std::string& key) {
    m->requireOpen();
    SqliteStatement& s = *m->deleteStmt;
    s.reset();
    // A key that cannot match removes nothing, silently.
    if (!m->bindKey(s, 1, key))
        return;
    s.run();
    // The listener hears only when a row was actually deleted.
    if (m->db->changes() > 0)
        m->changed();
}

std::vector<Row> Table::sortedBy(const std::string& fieldName) const {
    m->requireOpen();
    int index = fieldIndex(fieldName);
    if (index < 0)
        throw Error("Field '" + fieldName + "' not found");
    // Sorting by the key second keeps rows with equal values in a fixed order.
    SqliteStatement stmt(*m->db, "SELECT " + columnList(m->schema) + " FROM " + m->table() + " ORDER BY " +
                                     sqlName(fieldName) + ", " + sqlName(m->schema.fields[m->schema.keyField].name));
    return m->readAll(stmt);
}

bool Table::dropStorage() {
    // Closing releases the own connection and the lock; detaching stops the shared connection from
    // holding the file.
    close();
    if (m->shared)
        m->shared->detach(m->schemaName);
    LockFile probe(m->lock.path());
    // Another holder of the lock keeps the files in place, and false says so.
    if (std::filesystem::exists(m->lock.path()) && !probe.tryLock(true))
        return false;
    std::error_code ec;
    const std::string base = file().string();
    // The database file and any journal or log files SQLite may have left are removed; errors are
    // ignored.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(base + suffix, ec);
    probe.unlock();
    // The lock file goes last, after its lock is released.
    std::filesystem::remove(m->lock.path(), ec);
    return true;
}

void Table::begin() {
    m->requireOpen();
    if (m->transactionDepth == 0) {
        // Inside an operation's transaction over several stores, the table's changes are a savepoint in it.
        m->ownsTransaction = !m->db->inTransaction();
        m->db->exec(m->ownsTransaction ? "BEGIN IMMEDIATE" : "SAVEPOINT " + m->savepoint());
        m->changedInTransaction = false;
    }
    // A nested begin() only raises the depth.
    ++m->transactionDepth;
}

void Table::commit() {
    m->requireOpen();
    // commit() without begin() does nothing.
    if (m->transactionDepth == 0)
        return;
    if (m->transactionDepth == 1)
        m->db->exec(m->ownsTransaction ? std::string("COMMIT") : "RELEASE " + m->savepoint());
    // The listener hears once, after the outermost commit, and only when something changed.
    if (--m->transactionDepth == 0 && m->changedInTransaction) {
        m->changedInTransaction = false;
        if (m->listener)
            m->listener();
    }
}

void Table::rollback() {
    if (!m->db || m->transactionDepth == 0)
        return;
    // The depth is cleared before the SQL, so a failing rollbackSql still leaves the table outside
    // any transaction.
    m->transactionDepth = 0;
    const bool changed = m->changedInTransaction;
    m->changedInTransaction = false;
    m->rollbackSql();
    if (changed && m->listener)
        m->listener();
}

bool Table::inTransaction() const {
    return m->transactionDepth > 0;
}

void Table::shareConnection(StoreConnection& connection, std::string schemaName) {
    // The connection can be chosen only while the table is closed.
    if (isOpen())
        throw Error("Table is open: " + file().string());
    // The table keeps a pointer, so the connection must outlive every open of this table.
    m->shared = &connection;
    m->schemaName = std::move(schemaName);
}

void Table::setChangeListener(std::function<void()> listener) {
    m->listener = std::move(listener);
}

} // namespace pt
