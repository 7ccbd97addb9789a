/*
 * Wraps one prepared statement of a connection. The constructor prepares the SQL, the bind methods
 * fill parameters, step() walks the result rows, run() carries out a statement for its effect, and
 * reset() readies it for the next use. A failing prepare or bind goes to SqliteDatabase::fail();
 * step() builds its own message through storeFailureText, so a full disk or a damaged file is
 * reported with the file's name.
 */
#include "store/SqliteStatement.h"

#include "store/SqliteDatabase.h"

#include "common/Error.h"

#include <sqlite3.h>

namespace pt {

SqliteStatement::SqliteStatement(SqliteDatabase& db, const std::string& sql) : m_db(db) {
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused many times, as
    // Table keeps its prepared statements while it is open.
    if (sqlite3_prepare_v3(db.handle(), sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt,
                           nullptr) != SQLITE_OK)
        db.fail();
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::bindText(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's string may be
    // gone right after it.
    if (sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_db.fail();
}

void SqliteStatement::bindTextInPlace(int index, std::string_view value) {
    // SQLITE_STATIC makes SQLite read the caller's bytes in place when the statement steps, so
    // they must outlive the run.
    if (sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC) != SQLITE_OK)
        m_db.fail();
}

void SqliteStatement::bindInt(int index, std::int64_t value) {
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        m_db.fail();
}

void SqliteStatement::bindNull(int index) {
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        m_db.fail();
}

bool SqliteStatement::step() {
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Keep the message before reset() clears it.
    std::string text = storeFailureText(sqlite3_extended_errcode(m_db.handle()), sqlite3_errmsg(m_db.handle()),
                                        m_db.file());
    // The reset lets the same statement be bound and stepped again after the error.
    sqlite3_reset(m_stmt);
    throw Error(text);
}

void SqliteStatement::run() {
    try {
        step();
    } catch (...) {
        // Reset on both paths, so bindings are cleared even when the step throws.
        reset();
        throw;
    }
    reset();
}

void SqliteStatement::reset() {
    sqlite3_reset(m_stmt);
    // Clearing sets every parameter back to NULL, so a later run that binds fewer values does not
    // reuse stale ones.
    sqlite3_clear_bindings(m_stmt);
}

std::string SqliteStatement::columnText(int index) const {
    const unsigned char* text = sqlite3_column_text(m_stmt, index);
    // SQLite gives a null pointer for a NULL value; it reads as the empty text, so columnIsNull
    // tells NULL apart from ''.
    if (!text)
        return {};
    // The length comes from sqlite3_column_bytes after the text conversion, so embedded zero bytes
    // are kept.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, index)));
}

std::int64_t SqliteStatement::columnInt(int index) const {
    return sqlite3_column_int64(m_stmt, index);
}

bool SqliteStatement::columnIsNull(int index) const {
    return sqlite3_column_type(m_stmt, index) == SQLITE_NULL;
}

} // namespace pt
