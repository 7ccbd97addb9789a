#pragma once
// A private PostgreSQL server for one test: its own cluster in a temporary folder, reached only through a unix
// socket in that folder, stopped and removed when the test ends. No system service is used or changed.

#include "support/TempDir.h"

#include <string>
#include <vector>

namespace pt::test {

class PostgresServer {
public:
    /// initdb and start; started() says whether that worked, and why not in error(). Run as root, the cluster's
    /// programs run as the unprivileged user "nobody" (PostgreSQL refuses to run as root).
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool started() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    /// A libpq connection string for the user (the superuser "postgres" by default) and database.
    std::string url(const std::string& user = "postgres", const std::string& password = kPassword,
                    const std::string& database = "postgres") const;
    /// Runs SQL through psql as the superuser; its output (unaligned, tuples only), or "" with error() set.
    std::string psql(const std::string& sql, const std::string& database = "postgres");

    /// pg_ctl stop -m fast / start: the server goes away and comes back on the same socket.
    bool stop();
    bool start();

    static constexpr const char* kPassword = "pagetally-test";

private:
    bool run(const std::vector<std::string>& command, std::string* out = nullptr);

    TempDir m_dir;
    int m_port = 0;
    bool m_running = false;
    std::string m_error;
};

} // namespace pt::test
