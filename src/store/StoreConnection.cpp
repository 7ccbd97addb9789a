#include "store/StoreConnection.h"

#include "common/Error.h"
#include "store/SqliteStatement.h"

#include <sqlite3.h>

#include <system_error>

namespace pt {
namespace {

// An embedded quote is doubled: my"db becomes "my""db", so any name stays a single identifier.
std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A file name as a read-only URI ("file:/path?mode=ro"), with the characters a URI reserves escaped.
std::string readOnlyUri(const std::filesystem::path& file) {
    // Only '%', '?', '#' and control bytes are escaped. For example, "/a%b" becomes
    // "file:/a%25b?mode=ro", and the '?' added after it is then the only query separator.
    std::string out = "file:";
    for (unsigned char c : file.string()) {
        if (c == '%' || c == '?' || c == '#' || c < 0x20) {
            static const char* hex = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "?mode=ro";
}

} // namespace

StoreConnection::StoreConnection(std::filesystem::path mainFile) : m_mainFile(std::move(mainFile)) {}

StoreConnection::~StoreConnection() = default;

void StoreConnection::countRollback(void* self) {
    // SQLite calls this as the rollback hook, with the StoreConnection as user data; the counter
    // only grows.
    ++static_cast<StoreConnection*>(self)->m_rollbacks;
}

void StoreConnection::makeDurable(SqliteDatabase& db, const std::string& schema, const std::filesystem::path& file) {
    SqliteStatement mode(db, "PRAGMA " + quoted(schema) + ".journal_mode=DELETE");
    const std::string now = mode.step() ? mode.columnText(0) : std::string();
    if (now != "delete")
        throw Error("Файл " + file.string() +
                    ": не удалось перевести базу в режим журнала отката (её держит другая программа). Закройте "
                    "другие программы, открывшие файл, и повторите.");
    // FULL makes each commit wait until its data is synced to the disk.
    db.exec("PRAGMA " + quoted(schema) + ".synchronous=FULL");
}

SqliteDatabase& StoreConnection::database() {
    if (m_db)
        return *m_db;
    std::error_code ec;
    std::unique_ptr<SqliteDatabase> db;
    if (m_readOnly) {
        // With no main file, an empty in-memory database is opened instead, so reading creates
        // nothing on disk.
        db = std::filesystem::exists(m_mainFile, ec)
                 ? std::make_unique<SqliteDatabase>(m_mainFile, SqliteDatabase::Access::ReadOnly)
                 : std::make_unique<SqliteDatabase>(":memory:", SqliteDatabase::Access::ReadWrite);
    } else {
        std::filesystem::create_directories(m_mainFile.parent_path(), ec); // a failure shows in the open below
        db = std::make_unique<SqliteDatabase>(m_mainFile, SqliteDatabase::Access::ReadWrite);
        makeDurable(*db, "main", m_mainFile);
    }
    // The hook gets the connection's address as user data, which is why copying is deleted.
    sqlite3_rollback_hook(db->handle(), &StoreConnection::countRollback, this);
    m_db = std::move(db);
    // A new connection has nothing attached, so the map is emptied to match.
    m_attached.clear();
    return *m_db;
}

void StoreConnection::attach(const std::string& schema, const std::filesystem::path& file) {
    SqliteDatabase& db = database();
    // One schema name holds one file: the same file returns at once, and a different file first
    // detaches the old one.
    if (auto it = m_attached.find(schema); it != m_attached.end()) {
        if (it->second == file)
            return;
        detach(schema);
    }
    SqliteStatement attach(db, "ATTACH DATABASE ? AS " + quoted(schema));
    // Read-only mode binds a "?mode=ro" URI, so the attached file cannot be written or created.
    attach.bindText(1, m_readOnly ? readOnlyUri(file) : file.string());
    try {
        attach.run();
    } catch (const Error&) {
        // SQLite names no file in its message; the one asked for is named here.
        throw Error(storeFailureText(sqlite3_extended_errcode(db.handle()), sqlite3_errmsg(db.handle()), file));
    }
    // Recorded before the probe, so that detach() in the catch below finds the schema and undoes
    // the attach.
    m_attached[schema] = file;
    try {
        // The file is read at once, so that a damaged one is named here rather than in a later statement.
        try {
            SqliteStatement probe(db, "SELECT count(*) FROM " + quoted(schema) + ".sqlite_master");
            probe.step();
        } catch (const Error&) {
            throw Error(storeFailureText(sqlite3_extended_errcode(db.handle()), sqlite3_errmsg(db.handle()), file));
        }
        if (!m_readOnly)
            makeDurable(db, schema, file);
    } catch (...) {
        // Any failure after the attach leaves the schema detached and unrecorded, so a later
        // attach starts afresh.
        detach(schema);
        throw;
    }
}

void StoreConnection::detach(const std::string& schema) {
    // Does nothing when the connection was never opened or the schema is not attached, so repeated
    // calls are harmless.
    if (!m_db || !m_attached.count(schema))
        return;
    m_db->exec("DETACH DATABASE " + quoted(schema));
    m_attached.erase(schema);
}

} // namespace pt
