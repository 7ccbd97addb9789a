#pragma once
// Owner of one prepared SQLite statement (sqlite3_stmt*), finalized when the owner goes.

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace pt {

class SqliteDatabase;

/// A prepared statement on a connection; bind, step, read columns, reset. Failures raise pt::Error.
class SqliteStatement {
public:
    SqliteStatement(SqliteDatabase& db, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    /// Parameters count from 1.
    void bindText(int index, std::string_view value);
    /// The same without a copy, for large texts: the bytes must stay as they are until the statement has run.
    void bindTextInPlace(int index, std::string_view value);
    void bindInt(int index, std::int64_t value);
    void bindNull(int index);
    /// True when a row is ready; false when the statement is done.
    bool step();
    /// Ready for new bindings and another run.
    void reset();
    /// Carries out a statement that returns no rows, and resets it after, also when it fails.
    void run();

    /// Columns count from 0. A NULL column reads as the empty text.
    std::string columnText(int index) const;
    std::int64_t columnInt(int index) const;
    bool columnIsNull(int index) const;

private:
    SqliteDatabase& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace pt
