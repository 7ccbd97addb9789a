#include "store/Table.h"

#include "common/Error.h"
#include "common/IntText.h"
#include "common/Text.h"
#include "store/LockFile.h"
#include "store/SqliteDatabase.h"
#include "store/SqliteStatement.h"

#include <system_error>

namespace pt {
namespace {

const char* const kDataTable = "pt_rows";
const char* const kFieldTable = "pt_fields";

// Columns are named c0, c1, ... so that field names (such as "№") never need quoting in SQL.
std::string column(std::size_t i) {
    return "c" + std::to_string(i);
}

std::string columnList(const TableSchema& schema) {
    std::string out;
    for (std::size_t i = 0; i < schema.fields.size(); ++i)
        out += (i ? ", " : "") + column(i);
    return out;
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
    std::unique_ptr<SqliteDatabase> db;
    std::unique_ptr<SqliteStatement> insertStmt;
    std::unique_ptr<SqliteStatement> updateStmt;
    std::unique_ptr<SqliteStatement> deleteStmt;
    std::unique_ptr<SqliteStatement> findStmt;
    std::unique_ptr<SqliteStatement> allStmt;
    std::unique_ptr<SqliteStatement> countStmt;
    std::function<void()> listener;
    int transactionDepth = 0;
    bool changedInTransaction = false;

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
        insertStmt.reset();
        updateStmt.reset();
        deleteStmt.reset();
        findStmt.reset();
        allStmt.reset();
        countStmt.reset();
        db.reset();
        transactionDepth = 0;
        changedInTransaction = false;
    }

    void readSchema() {
        SqliteStatement stmt(*db, std::string("SELECT name, type, width, required, is_key FROM ") + kFieldTable +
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
            throw Error("Corrupt table: " + file().string());
        schema = std::move(s);
    }

    void prepare() {
        const std::string cols = columnList(schema);
        const std::string key = column(schema.keyField);
        std::string params;
        std::string sets;
        for (std::size_t i = 0; i < schema.fields.size(); ++i) {
            params += (i ? ", ?" : "?");
            sets += (i ? ", " : "") + column(i) + " = ?" + std::to_string(i + 1);
        }
        insertStmt = std::make_unique<SqliteStatement>(*db, std::string("INSERT INTO ") + kDataTable + " (" + cols +
                                                                ") VALUES (" + params + ")");
        updateStmt =
            std::make_unique<SqliteStatement>(*db, std::string("UPDATE ") + kDataTable + " SET " + sets + " WHERE " +
                                                       key + " = ?" + std::to_string(schema.fields.size() + 1));
        deleteStmt =
            std::make_unique<SqliteStatement>(*db, std::string("DELETE FROM ") + kDataTable + " WHERE " + key + " = ?");
        findStmt =
            std::make_unique<SqliteStatement>(*db, "SELECT " + cols + " FROM " + kDataTable + " WHERE " + key + " = ?");
        allStmt = std::make_unique<SqliteStatement>(*db, "SELECT " + cols + " FROM " + kDataTable + " ORDER BY " + key);
        countStmt = std::make_unique<SqliteStatement>(*db, std::string("SELECT count(*) FROM ") + kDataTable);
    }

    void openConnection(bool exclusive) {
        if (db) {
            if (exclusive && !lock.isExclusive() && !lock.tryLock(true))
                throw Error("Table is busy: " + file().string());
            return;
        }
        if (!std::filesystem::exists(file()))
            throw Error("Table does not exist: " + file().string());
        if (!lock.tryLock(exclusive))
            throw Error("Table is busy: " + file().string());
        try {
            db = std::make_unique<SqliteDatabase>(file(), false);
            db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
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
        if (row.size() != schema.fields.size())
            throw Error("Row has " + std::to_string(row.size()) + " values; table " + name + " has " +
                        std::to_string(schema.fields.size()) + " fields");
        for (std::size_t i = 0; i < row.size(); ++i) {
            const FieldDef& f = schema.fields[i];
            const int index = first + static_cast<int>(i);
            const std::string& value = row[i];
            if (value.empty()) {
                if (f.required || i == schema.keyField)
                    throw Error("Field '" + f.name + "' must have a value");
                stmt.bindNull(index);
            } else if (f.type == FieldType::Integer) {
                stmt.bindInt(index, parseInt32(value));
            } else if (f.width > 0) {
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
            auto n = tryParseInt32(key);
            if (!n)
                return false;
            stmt.bindInt(index, *n);
        } else {
            stmt.bindText(index, f.width > 0 ? text::leftChars(key, static_cast<std::size_t>(f.width)) : key);
        }
        return true;
    }

    Row readRow(const SqliteStatement& stmt) const {
        Row row(schema.fields.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int c = static_cast<int>(i);
            if (stmt.columnIsNull(c))
                continue;
            row[i] = schema.fields[i].type == FieldType::Integer ? intToText(stmt.columnInt(c)) : stmt.columnText(c);
        }
        return row;
    }

    std::vector<Row> readAll(SqliteStatement& stmt) const {
        std::vector<Row> out;
        try {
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
        insertStmt->reset();
        bindRow(*insertStmt, row, 1);
        try {
            insertStmt->run();
        } catch (const Error& e) {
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
    std::error_code ec;
    return std::filesystem::is_regular_file(m->file(), ec);
}

void Table::create(const TableSchema& schema) {
    if (exists())
        throw Error("Table already exists: " + file().string());
    if (schema.fields.empty() || schema.keyField >= schema.fields.size())
        throw Error("Invalid table definition: " + m->name);
    SqliteDatabase db(file(), true);
    try {
        db.exec("PRAGMA journal_mode=WAL; BEGIN;");
        db.exec(std::string("CREATE TABLE ") + kFieldTable +
                " (pos INTEGER PRIMARY KEY, name TEXT NOT NULL, type TEXT NOT NULL, width INTEGER NOT NULL,"
                " required INTEGER NOT NULL, is_key INTEGER NOT NULL)");
        SqliteStatement add(db, std::string("INSERT INTO ") + kFieldTable + " VALUES (?, ?, ?, ?, ?, ?)");
        std::string columns;
        for (std::size_t i = 0; i < schema.fields.size(); ++i) {
            const FieldDef& f = schema.fields[i];
            const bool isKey = i == schema.keyField;
            add.reset();
            add.bindInt(1, static_cast<std::int64_t>(i));
            add.bindText(2, f.name);
            add.bindText(3, f.type == FieldType::Integer ? "integer" : "text");
            add.bindInt(4, f.width);
            add.bindInt(5, f.required ? 1 : 0);
            add.bindInt(6, isKey ? 1 : 0);
            add.step();
            columns += (i ? ", " : "") + column(i) + (f.type == FieldType::Integer ? " INTEGER" : " TEXT");
            if (isKey)
                columns += " PRIMARY KEY";
            if (isKey || f.required)
                columns += " NOT NULL";
        }
        db.exec(std::string("CREATE TABLE ") + kDataTable + " (" + columns + ")");
        db.exec("COMMIT");
    } catch (...) {
        // Leave no half-made table behind.
        std::error_code ec;
        std::filesystem::remove(file(), ec);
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
    return m->db != nullptr && m->lock.isExclusive();
}

const TableSchema& Table::schema() const {
    return m->schema;
}

int Table::fieldIndex(const std::string& fieldName) const {
    for (std::size_t i = 0; i < m->schema.fields.size(); ++i)
        if (m->schema.fields[i].name == fieldName)
            return static_cast<int>(i);
    return -1;
}

void Table::empty() {
    m->requireOpen();
    if (!m->lock.isExclusive())
        throw Error("Table is not open exclusively: " + file().string());
    m->db->exec(std::string("DELETE FROM ") + kDataTable);
    m->changed();
}

std::vector<Row> Table::rows() const {
    m->requireOpen();
    return m->readAll(*m->allStmt);
}

int Table::rowCount() const {
    m->requireOpen();
    SqliteStatement& s = *m->countStmt;
    s.reset();
    int n = s.step() ? static_cast<int>(s.columnInt(0)) : 0;
    s.reset();
    return n;
}

std::optional<Row> Table::find(const std::string& key) const {
    m->requireOpen();
    SqliteStatement& s = *m->findStmt;
    s.reset();
    if (!m->bindKey(s, 1, key))
        return std::nullopt;
    auto found = m->readAll(s);
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

void Table::append(const Row& row) {
    m->requireOpen();
    m->insert(row);
    m->changed();
}

void Table::appendAll(const std::vector<Row>& rows) {
    m->requireOpen();
    begin();
    try {
        for (const Row& row : rows)
            m->insert(row);
        if (!rows.empty())
            m->changed();
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

void Table::update(const Row& row) {
    m->requireOpen();
    SqliteStatement& s = *m->updateStmt;
    s.reset();
    m->bindRow(s, row, 1);
    const std::string& key = row.at(m->schema.keyField);
    if (!m->bindKey(s, static_cast<int>(m->schema.fields.size()) + 1, key))
        throw Error("Record not found: " + key);
    s.run();
    if (m->db->changes() == 0)
        throw Error("Record not found: " + key);
    m->changed();
}

void Table::remove(const std::string& key) {
    m->requireOpen();
    SqliteStatement& s = *m->deleteStmt;
    s.reset();
    if (!m->bindKey(s, 1, key))
        return;
    s.run();
    if (m->db->changes() > 0)
        m->changed();
}

std::vector<Row> Table::sortedBy(const std::string& fieldName) const {
    m->requireOpen();
    int index = fieldIndex(fieldName);
    if (index < 0)
        throw Error("Field '" + fieldName + "' not found");
    SqliteStatement stmt(*m->db, "SELECT " + columnList(m->schema) + " FROM " + kDataTable + " ORDER BY " +
                                     column(static_cast<std::size_t>(index)) + ", " + column(m->schema.keyField));
    return m->readAll(stmt);
}

bool Table::dropStorage() {
    close();
    LockFile probe(m->lock.path());
    if (std::filesystem::exists(m->lock.path()) && !probe.tryLock(true))
        return false;
    std::error_code ec;
    const std::string base = file().string();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(base + suffix, ec);
    probe.unlock();
    std::filesystem::remove(m->lock.path(), ec);
    return true;
}

void Table::begin() {
    m->requireOpen();
    if (m->transactionDepth == 0) {
        m->db->exec("BEGIN IMMEDIATE");
        m->changedInTransaction = false;
    }
    ++m->transactionDepth;
}

void Table::commit() {
    m->requireOpen();
    if (m->transactionDepth == 0)
        return;
    if (m->transactionDepth == 1)
        m->db->exec("COMMIT");
    if (--m->transactionDepth == 0 && m->changedInTransaction) {
        m->changedInTransaction = false;
        if (m->listener)
            m->listener();
    }
}

void Table::rollback() {
    if (!m->db || m->transactionDepth == 0)
        return;
    m->transactionDepth = 0;
    const bool changed = m->changedInTransaction;
    m->changedInTransaction = false;
    m->db->exec("ROLLBACK");
    if (changed && m->listener)
        m->listener();
}

bool Table::inTransaction() const {
    return m->transactionDepth > 0;
}

void Table::setChangeListener(std::function<void()> listener) {
    m->listener = std::move(listener);
}

} // namespace pt
