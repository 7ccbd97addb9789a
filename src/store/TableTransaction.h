#pragma once
// A transaction on a table that rolls back unless committed.

#include "store/Table.h"

namespace pt {

/// Begins a transaction on construction; commit() makes its changes lasting, leaving scope without it undoes them.
class TableTransaction {
public:
    explicit TableTransaction(Table& table) : m_table(table) { m_table.begin(); }
    ~TableTransaction() {
        if (!m_done) {
            try {
                m_table.rollback();
            } catch (...) {
                // Closing the connection rolls back as well; nothing more to do here.
            }
        }
    }
    TableTransaction(const TableTransaction&) = delete;
    TableTransaction& operator=(const TableTransaction&) = delete;

    void commit() {
        m_table.commit();
        m_done = true;
    }

private:
    Table& m_table;
    bool m_done = false;
};

} // namespace pt
