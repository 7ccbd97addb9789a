#pragma once
// Owner of one SQLite connection (sqlite3*), closed when the owner goes.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

struct sqlite3;

namespace pt {

/// An open SQLite database file. Failures raise pt::Error with SQLite's own text; a full disk, a damaged file
/// and a refused access are worded in Russian with the file's name and what to do (storeFailureText).
class SqliteDatabase {
public:
    enum class Access { ReadWrite, ReadOnly };
    /// Opens the file for reading and writing; with create, makes it when missing.
    SqliteDatabase(const std::filesystem::path& file, bool create);
    /// Opens the file as access says (read-only never creates it).
    SqliteDatabase(const std::filesystem::path& file, Access access);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    sqlite3* handle() const { return m_db; }
    const std::filesystem::path& file() const { return m_file; }
    /// Runs statements that return no rows.
    void exec(const std::string& sql);
    /// Raises pt::Error with the connection's last error text, after the context when one is given.
    [[noreturn]] void fail(const std::string& context = {}) const;
    /// Number of rows the last INSERT, UPDATE or DELETE changed.
    int changes() const;
    /// True while a transaction is open on the connection.
    bool inTransaction() const;
    /// Whether the file holds a table of that name.
    bool hasTable(const std::string& name);

    /// Work that belongs to every change of this connection: runs inside each outermost write transaction
    /// (SqliteWriteTransaction) just before it commits, so what it writes commits or rolls back with the change;
    /// when it raises, the transaction rolls back and the error is the change's. Not run again from inside itself.
    /// Empty: nothing.
    void setBeforeCommit(std::function<void()> hook) { m_beforeCommit = std::move(hook); }
    void runBeforeCommit();
    /// Runs after each outermost write transaction has committed (its failure is not the change's). Empty: nothing.
    void setAfterCommit(std::function<void()> hook) { m_afterCommit = std::move(hook); }

private:
    void open(int flags);

    std::filesystem::path m_file;
    sqlite3* m_db = nullptr;
    std::function<void()> m_beforeCommit;
    bool m_inBeforeCommit = false;
    std::function<void()> m_afterCommit;

    friend class SqliteWriteTransaction;
};

/// The message of a failed SQLite call on a file: for a full disk, a damaged file or a refused access the Russian
/// words, the file and what the user can do; otherwise SQLite's own text. `code` is the (extended) result code.
std::string storeFailureText(int code, const std::string& sqliteText, const std::filesystem::path& file);

/// A write transaction on a connection: BEGIN IMMEDIATE ... COMMIT, so the write lock is taken at the start and
/// a writer elsewhere makes the transaction fail at once rather than at its commit. Inside a transaction that is
/// already open (one operation over several stores), a savepoint instead, released into the outer transaction.
/// Rolled back when left without commit (by an error).
class SqliteWriteTransaction {
public:
    explicit SqliteWriteTransaction(SqliteDatabase& db);
    ~SqliteWriteTransaction();
    SqliteWriteTransaction(const SqliteWriteTransaction&) = delete;
    SqliteWriteTransaction& operator=(const SqliteWriteTransaction&) = delete;

    void commit();

private:
    SqliteDatabase& m_db;
    bool m_nested = false;
    bool m_done = false;
};

} // namespace pt
