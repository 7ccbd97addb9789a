#pragma once
// One operation's transaction over every store.

#include "store/PrinterStore.h"
#include "store/SqliteDatabase.h"

#include <optional>

namespace pt {

/// Begins a transaction on the store's shared connection (the history, the printer table, the journal); the
/// side file written inside it (PrinterStore::sideFile()) becomes committed with it. Left without commit (an
/// error), the databases roll back and bd.ini is written back as they hold it. Inside a transaction that is
/// already open it is a savepoint of that one.
class StoreTransaction {
public:
    explicit StoreTransaction(PrinterStore& store) : m_store(store) { m_tx.emplace(store.connection().database()); }
    ~StoreTransaction() {
        if (m_tx) {
            m_tx.reset(); // rolls back
            if (!m_store.connection().database().inTransaction())
                m_store.committedSideFile().restoreAfterRollback();
        }
    }
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    void commit() {
        m_tx->commit();
        m_tx.reset();
        if (!m_store.connection().database().inTransaction())
            m_store.committedSideFile().committed();
    }

private:
    PrinterStore& m_store;
    std::optional<SqliteWriteTransaction> m_tx;
};

} // namespace pt
