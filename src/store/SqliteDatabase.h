#pragma once
// Owner of one SQLite connection (sqlite3*), closed when the owner goes.

#include <filesystem>
#include <memory>
#include <string>

struct sqlite3;

namespace pt {

/// An open SQLite database file. Failures raise pt::Error with SQLite's own text.
class SqliteDatabase {
public:
    /// Opens the file for reading and writing; with create, makes it when missing.
    SqliteDatabase(const std::filesystem::path& file, bool create);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    sqlite3* handle() const { return m_db; }
    /// Runs statements that return no rows.
    void exec(const std::string& sql);
    /// Raises pt::Error with the connection's last error text, after the context when one is given.
    [[noreturn]] void fail(const std::string& context = {}) const;
    /// Number of rows the last INSERT, UPDATE or DELETE changed.
    int changes() const;
    /// Whether the file holds a table of that name.
    bool hasTable(const std::string& name);

private:
    sqlite3* m_db = nullptr;
};

/// BEGIN IMMEDIATE ... COMMIT on a connection: the write lock is taken at the start, so a writer elsewhere makes
/// the transaction fail at once rather than at its commit. Rolled back when left without commit (by an error).
class SqliteWriteTransaction {
public:
    explicit SqliteWriteTransaction(SqliteDatabase& db) : m_db(db) { m_db.exec("BEGIN IMMEDIATE"); }
    ~SqliteWriteTransaction() {
        if (!m_done) {
            try {
                m_db.exec("ROLLBACK");
            } catch (...) {
                // The error that left the transaction is the one to report.
            }
        }
    }
    SqliteWriteTransaction(const SqliteWriteTransaction&) = delete;
    SqliteWriteTransaction& operator=(const SqliteWriteTransaction&) = delete;

    void commit() {
        m_db.exec("COMMIT");
        m_done = true;
    }

private:
    SqliteDatabase& m_db;
    bool m_done = false;
};

} // namespace pt
