#pragma once
// One libpq connection to the central PostgreSQL, closed when the owner goes.

#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace pt::central {

/// A query's rows as text (a NULL reads as empty, see isNull).
class PgRows {
public:
    explicit PgRows(pg_result* result);
    ~PgRows();
    PgRows(PgRows&& other) noexcept;
    PgRows(const PgRows&) = delete;
    PgRows& operator=(const PgRows&) = delete;
    PgRows& operator=(PgRows&&) = delete;

    int count() const;
    std::string text(int row, int column) const;
    long long integer(int row, int column) const;
    bool isNull(int row, int column) const;

private:
    pg_result* m_result;
};

/// Failures raise pt::Error with a Russian sentence saying what failed and what to check, then the server's
/// own words.
class PgConnection {
public:
    /// Connects with the [central] url: a connection string or a postgresql:// URI. Gives up after
    /// connectSeconds when the server does not answer.
    explicit PgConnection(const std::string& url, int connectSeconds = 5);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    /// Runs one statement with text parameters (nullopt: NULL) and returns its rows.
    PgRows exec(const std::string& sql, const std::vector<std::optional<std::string>>& params = {});
    /// The server process serving this connection.
    int backendPid() const;
    pg_conn* handle() const { return m_conn; }

private:
    pg_conn* m_conn = nullptr;
};

/// A transaction rolled back unless committed.
class PgTransaction {
public:
    explicit PgTransaction(PgConnection& conn) : m_conn(conn) { m_conn.exec("BEGIN"); }
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    void commit() {
        m_conn.exec("COMMIT");
        m_done = true;
    }

private:
    PgConnection& m_conn;
    bool m_done = false;
};

/// Text as PostgreSQL stores it: valid UTF-8 (other bytes read as the office's local code page) without NUL.
std::string storableText(std::string_view text);
/// A PostgreSQL array literal of texts ("{"a","b\"c"}"), each made storable.
std::string textArray(const std::vector<std::string>& values);
/// A PostgreSQL array literal of integers, nullopt as NULL.
std::string integerArray(const std::vector<std::optional<long long>>& values);

} // namespace pt::central
