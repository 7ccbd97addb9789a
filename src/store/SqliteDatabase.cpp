/*
 * Wraps one sqlite3 connection: opening it with the wanted flags, running SQL, and turning SQLite
 * failures into messages that name the file and tell what to do. SqliteWriteTransaction begins an
 * immediate transaction, or a savepoint when one is already open. The outer commit runs the
 * before-commit hook, then COMMIT, then the after-commit hook. A transaction object destroyed
 * without commit rolls its changes back.
 */
#include "store/SqliteDatabase.h"

#include "common/Error.h"
#include "common/FileUtil.h"

#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>

namespace pt {

std::string storeFailureText(int code, const std::string& sqliteText, const std::filesystem::path& file) {
    const std::string name = file.string();
    // The low byte of an extended code is its primary code; for example SQLITE_IOERR_WRITE (778) &
    // 0xff gives SQLITE_IOERR (10), and the full code then picks the write-specific text. Unmapped
    // codes return the SQLite text unchanged, which open relies on.
    switch (code & 0xff) {
    case SQLITE_FULL:
        return "Файл " + name + ": нет места на диске. Освободите место на диске и повторите; записанное ранее не "
                                "изменилось.";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return "Файл " + name + ": файл повреждён или не является базой данных. Восстановите его из резервной "
                                "копии; программа его не изменяла.";
    case SQLITE_READONLY:
        return "Файл " + name + ": нет прав на запись. Дайте пользователю программы право записи в файл и его папку.";
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "Файл " + name + ": нет прав на чтение. Дайте пользователю программы права на файл и его папку.";
    case SQLITE_CANTOPEN:
        return "Файл " + name + ": не удаётся открыть (нет прав на чтение или нет папки). Проверьте папку и права "
                                "на неё.";
    case SQLITE_IOERR:
        if (code == SQLITE_IOERR_WRITE || code == SQLITE_IOERR_FSYNC || code == SQLITE_IOERR_TRUNCATE)
            return "Файл " + name + ": ошибка записи на диск (" + sqliteText +
                   "). Проверьте, есть ли место на диске, и повторите.";
        return "Файл " + name + ": ошибка ввода-вывода (" + sqliteText + "). Проверьте диск и повторите.";
    default:
        return sqliteText;
    }
}

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file, bool create) : m_file(file) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    // Without SQLITE_OPEN_URI the name is taken as a plain path.
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    open(flags);
}

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file, Access access) : m_file(file) {
    // URI names let a read-only connection attach other files read-only ("file:...?mode=ro").
    open(access == Access::ReadOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI
                                    : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI);
}

void SqliteDatabase::open(int flags) {
    // The file is made beforehand through openPrivateFile so that SQLite opens an existing file
    // with the narrow mode instead of creating one with its default. An in-memory database has no
    // file.
    if ((flags & SQLITE_OPEN_CREATE) && m_file != ":memory:") {
        // A new database is for the program's user alone; its journals take the same mode from it.
        openPrivateFile(m_file, O_RDWR); // closed again at once
    }
    int rc = sqlite3_open_v2(m_file.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 may hand back a handle even on failure; its message is taken before the
        // handle is closed. When no mapping applied, the file name is appended so the error still
        // says which file failed.
        const int code = m_db ? sqlite3_extended_errcode(m_db) : rc;
        std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        const std::string text = storeFailureText(code, message, m_file);
        throw Error(text == message ? message + ": " + m_file.string() : text);
    }
    // Extended codes let storeFailureText tell write, fsync and truncate errors apart. The 2000 ms
    // busy timeout waits that long for another connection's lock before failing.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 2000);
}

SqliteDatabase::~SqliteDatabase() {
    if (m_db)
        sqlite3_close_v2(m_db);
}

void SqliteDatabase::exec(const std::string& sql) {
    char* message = nullptr;
    // The message is allocated by SQLite and must be freed with sqlite3_free; it can be null, in
    // which case the connection's last message is used. One call may run several statements, as
    // the nested rollback does.
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(m_db);
        sqlite3_free(message);
        throw Error(storeFailureText(sqlite3_extended_errcode(m_db), text, m_file));
    }
}

void SqliteDatabase::fail(const std::string& context) const {
    std::string text = storeFailureText(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db), m_file);
    throw Error(context.empty() ? text : context + ": " + text);
}

int SqliteDatabase::changes() const {
    return sqlite3_changes(m_db);
}

bool SqliteDatabase::inTransaction() const {
    // Autocommit is off while any BEGIN or SAVEPOINT is open, so this is true inside nested
    // savepoints too.
    return sqlite3_get_autocommit(m_db) == 0;
}

SqliteWriteTransaction::SqliteWriteTransaction(SqliteDatabase& db) : m_db(db), m_nested(db.inTransaction()) {
    // BEGIN IMMEDIATE takes the write lock at the start, so a busy database fails here instead of
    // partway through. Inside an open transaction, a savepoint lets the inner work be undone
    // alone.
    m_db.exec(m_nested ? "SAVEPOINT pt_write" : "BEGIN IMMEDIATE");
}

SqliteWriteTransaction::~SqliteWriteTransaction() {
    if (m_done)
        return;
    try {
        if (m_nested) {
            // SQLite may already have ended the outer transaction after an error, in which case
            // the savepoint is gone and rolling back to it would fail.
            if (m_db.inTransaction())
                m_db.exec("ROLLBACK TO pt_write; RELEASE pt_write");
        } else {
            m_db.exec("ROLLBACK");
        }
    } catch (...) {
        // The error that left the transaction is the one to report.
    }
}

void SqliteDatabase::runBeforeCommit() {
    // The flag stops the hook from running itself again, and it is reset when the hook throws so
    // that later commits run it.
    if (!m_beforeCommit || m_inBeforeCommit)
        return;
    m_inBeforeCommit = true;
    try {
        m_beforeCommit();
    } catch (...) {
        m_inBeforeCommit = false;
        throw;
    }
    m_inBeforeCommit = false;
}

void SqliteWriteTransaction::commit() {
    // A throwing hook stops the commit before COMMIT; m_done stays false and the destructor rolls
    // back. Nested commits run neither hook.
    if (!m_nested)
        m_db.runBeforeCommit();
    m_db.exec(m_nested ? "RELEASE pt_write" : "COMMIT");
    m_done = true;
    if (!m_nested && m_db.m_afterCommit) {
        try {
            m_db.m_afterCommit();
        } catch (...) {
            // The change is committed; what follows it cannot undo it.
        }
    }
}

bool SqliteDatabase::hasTable(const std::string& name) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &statement,
                           nullptr) != SQLITE_OK)
        fail();
    // SQLITE_TRANSIENT has SQLite copy the name, so the statement does not depend on the string's
    // lifetime.
    sqlite3_bind_text(statement, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail();
    return rc == SQLITE_ROW;
}

} // namespace pt
