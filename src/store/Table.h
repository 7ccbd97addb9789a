#pragma once
// The table engine: one table in a folder of its own, kept in an SQLite database file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pt {

class StoreConnection;

enum class FieldType { Integer, Text };

/// One field of a table: its name, type, width in characters (text fields) and whether it is required.
struct FieldDef {
    std::string name;
    FieldType type = FieldType::Text;
    int width = 0;
    bool required = false;
};

/// The fields in order, and the one field that carries the primary, unique index.
struct TableSchema {
    std::vector<FieldDef> fields;
    std::size_t keyField = 0;
};

/// A row: the text of each field in schema order. An integer field holds decimal text; an empty text is null.
using Row = std::vector<std::string>;

/// A table addressed by folder and name, stored as folder/name.db: an SQLite table of that name whose columns are
/// the fields by name, so that any SQL tool reads it. Every failed operation raises pt::Error with
/// SQLite's text. Rows come back in key order; text wider than its field is cut to the field's width.
class Table {
public:
    Table(std::filesystem::path folder, std::string name);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::filesystem::path& folder() const;
    const std::string& name() const;
    /// The database file, folder/name.db.
    std::filesystem::path file() const;

    bool exists() const;
    /// Creates the table's storage from field definitions; raises when it exists already.
    void create(const TableSchema& schema);
    /// Brings a closed table's stored definition to the schema, in one transaction that keeps every row: a file of
    /// the earlier layout (rows in numbered columns beside a list of fields) becomes the named table, and text
    /// fields narrower than the schema's are widened (wider ones stay). Raises when the stored fields differ from
    /// the schema's in name, type or order, or when another holder has the table open. True when it changed.
    bool conform(const TableSchema& schema);
    /// Opens the table (shared). Opening an open table changes nothing.
    void open();
    /// Opens the table for this holder alone: raises while anyone else, in this process or another, holds it
    /// open. Holding it exclusively lasts until close().
    void openExclusive();
    void close();
    bool isOpen() const;
    bool isExclusive() const;

    const TableSchema& schema() const;
    int fieldIndex(const std::string& fieldName) const; ///< -1 when there is no such field

    /// Removes every row; only on an exclusively opened table, else raises.
    void empty();
    std::vector<Row> rows() const;
    int rowCount() const;
    /// The row whose key field holds the key, if any.
    std::optional<Row> find(const std::string& key) const;
    /// Adds a row; raises when its key is already present or a required field is empty.
    void append(const Row& row);
    /// Adds the rows in one transaction: all of them, or none when one fails. Inside an open transaction a failure
    /// undoes that whole transaction.
    void appendAll(const std::vector<Row>& rows);
    /// Replaces the row whose key is row's key; raises when no row has that key.
    void update(const Row& row);
    /// Removes the row with that key; no row is no error.
    void remove(const std::string& key);

    /// Every row in key order, read on a connection of its own without taking the table's lock, whether this object
    /// has the table open or not: for a reader on another thread that must never stand in the way of the holder
    /// (an exclusive holder included). The database's WAL mode gives it the rows of one committed state. The file
    /// is opened read-only. No rows when the file does not exist.
    std::vector<Row> rowsWithoutLock() const;

    /// A read-only snapshot of every row ordered by one field (text fields order as text: "100" before "20"),
    /// rows with equal values in key order.
    std::vector<Row> sortedBy(const std::string& fieldName) const;

    /// Closes the table and removes its files (database, journal, WAL and lock files). Files that another holder
    /// has open stay; then the answer is false.
    bool dropStorage();

    /// Groups changes into one transaction (see TableTransaction): begin() may nest, the outermost commit()
    /// makes them lasting, rollback() undoes everything since the outermost begin(). The change listener hears
    /// of a transaction's changes once, at its end.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    /// Before the table is opened: it is attached to that connection under the schema name instead of opening a
    /// connection of its own, so that one transaction there changes it together with the other stores.
    void shareConnection(StoreConnection& connection, std::string schemaName);

    /// Called after each change made through this object (append, update, remove, empty).
    void setChangeListener(std::function<void()> listener);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace pt
