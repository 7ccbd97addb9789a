#include "store/SqliteDatabase.h"

#include "common/Error.h"
#include "common/FileUtil.h"

#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>

namespace pt {

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file, bool create) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create) {
        flags |= SQLITE_OPEN_CREATE;
        // A new database is for the program's user alone; its journals take the same mode from it.
        if (const int fd = openPrivateFile(file, O_RDWR); fd >= 0)
            ::close(fd);
    }
    int rc = sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw Error(message + ": " + file.string());
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 2000);
}

SqliteDatabase::~SqliteDatabase() {
    if (m_db)
        sqlite3_close_v2(m_db);
}

void SqliteDatabase::exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(m_db);
        sqlite3_free(message);
        throw Error(text);
    }
}

void SqliteDatabase::fail(const std::string& context) const {
    std::string text = sqlite3_errmsg(m_db);
    throw Error(context.empty() ? text : context + ": " + text);
}

int SqliteDatabase::changes() const {
    return sqlite3_changes(m_db);
}

bool SqliteDatabase::hasTable(const std::string& name) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &statement,
                           nullptr) != SQLITE_OK)
        fail();
    sqlite3_bind_text(statement, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail();
    return rc == SQLITE_ROW;
}

} // namespace pt
