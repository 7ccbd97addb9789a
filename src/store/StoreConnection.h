#pragma once
// One SQLite connection over the program's databases, so that one transaction changes them all.

#include "store/SqliteDatabase.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace pt {

/// The connection that every operation writes through: bdd/history.db is its main database, the printer table
/// (basa.db) and the replacement journal (bdd_stat.db) are attached to it. A transaction on it commits all three
/// files or none, also across a crash or a power cut: each file keeps a rollback journal (SQLite commits attached
/// files together through a super-journal, which a write-ahead log does not) and every commit is synced to the disk
/// (synchronous=FULL) before it is reported done. Opened on first use; in read-only mode nothing is created or
/// changed (a missing main file reads as an empty one).
class StoreConnection {
public:
    explicit StoreConnection(std::filesystem::path mainFile);
    ~StoreConnection();
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    const std::filesystem::path& mainFile() const { return m_mainFile; }
    /// Before first use: open every file read-only.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool readOnly() const { return m_readOnly; }

    /// The connection, opened (and the main file made, unless read-only) when needed.
    SqliteDatabase& database();
    bool isOpen() const { return m_db != nullptr; }
    /// Attaches a database file under a schema name (nothing when it is attached already) and puts it in
    /// rollback-journal mode with synced commits.
    void attach(const std::string& schema, const std::filesystem::path& file);
    /// Detaches it, so that its files can be removed.
    void detach(const std::string& schema);
    /// How many transactions were rolled back so far: holders of values read inside a transaction compare it to
    /// know when to read them again.
    std::uint64_t rollbacks() const { return m_rollbacks; }

    /// Puts a schema of this connection in rollback-journal mode with synced commits; raises when the file stays in
    /// write-ahead-log mode (another program holds it).
    static void makeDurable(SqliteDatabase& db, const std::string& schema, const std::filesystem::path& file);

private:
    static void countRollback(void* self);

    std::filesystem::path m_mainFile;
    bool m_readOnly = false;
    std::unique_ptr<SqliteDatabase> m_db;
    std::map<std::string, std::filesystem::path> m_attached;
    std::uint64_t m_rollbacks = 0;
};

} // namespace pt
