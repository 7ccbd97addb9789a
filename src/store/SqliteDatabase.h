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

private:
    sqlite3* m_db = nullptr;
};

} // namespace pt
