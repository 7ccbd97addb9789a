/*
 * Runs a throwaway PostgreSQL cluster through the system's initdb, pg_ctl and psql programs, each
 * launched by run(), which stores the failing step's output in m_error. The constructor picks a
 * port, prepares the folder, runs initdb and then start(). Later calls to stop() and start()
 * restart the server on the same socket. The destructor stops the server only while m_running says
 * it is up.
 */
#include "support/PostgresServer.h"

#include "support/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <pwd.h>
#include <random>
#include <unistd.h>

namespace pt::test {
namespace {

using namespace std::chrono_literals;
const std::string kBin = "/usr/lib/postgresql/15/bin/";

} // namespace

// The first element is the program. Under root the command becomes runuser -u nobody -- program
// args, so the cluster's programs never run as root.
bool PostgresServer::run(const std::vector<std::string>& command, std::string* out) {
    std::vector<std::string> args = command;
    std::string program = args.front();
    args.erase(args.begin());
    if (geteuid() == 0) {
        args.insert(args.begin(), {"-u", "nobody", "--", program});
        program = "/usr/sbin/runuser";
    }
    // PGPASSWORD lets psql authenticate without a prompt, and each step is limited to 60 s.
    RunResult r = runProgram(program, args, 60s, {"PGPASSWORD=" + std::string(kPassword), "LC_ALL=C.UTF-8"});
    if (out)
        *out = r.out;
    if (r.exitCode != 0) {
        // The message joins stderr and stdout, because the cause may show up in either.
        m_error = command.front() + " failed: " + r.err + r.out;
        return false;
    }
    return true;
}

PostgresServer::PostgresServer() {
    // A port of its own keeps the socket's name apart from other tests' servers; only the socket listens.
    std::random_device random;
    // Ports fall between 20000 and 49999. The number only names the socket file in the private
    // folder, because listen_addresses is empty.
    m_port = 20000 + static_cast<int>(random() % 30000);
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || chown(m_dir.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            m_error = "cannot hand the folder to user nobody";
            return;
        }
    }
    // initdb reads the superuser's password from this file, so under root the file is handed to
    // nobody so initdb can read it.
    const std::filesystem::path pwfile = m_dir.write("pw", kPassword);
    if (geteuid() == 0)
        chown(pwfile.c_str(), getpwnam("nobody")->pw_uid, 0);
    if (!run({kBin + "initdb", "-D", (m_dir / "data").string(), "-U", "postgres", "-A", "scram-sha-256",
              "--pwfile=" + pwfile.string(), "-E", "UTF8", "--locale=C.UTF-8", "-N"}))
        return;
    start();
}

PostgresServer::~PostgresServer() {
    if (m_running)
        stop();
}

bool PostgresServer::start() {
    m_error.clear();
    // -w waits up to 30 s for the server to accept connections. -k puts the socket in the
    // temporary folder. fsync=off trades durability for speed in a cluster that is thrown away.
    m_running =
        run({kBin + "pg_ctl", "-D", (m_dir / "data").string(), "-l", (m_dir / "log").string(), "-w", "-t", "30", "-o",
             "-p " + std::to_string(m_port) + " -k " + m_dir.path().string() +
                 " -c listen_addresses= -c fsync=off -c max_connections=40",
             "start"});
    return m_running;
}

bool PostgresServer::stop() {
    const bool ok = run({kBin + "pg_ctl", "-D", (m_dir / "data").string(), "-w", "-t", "30", "-m", "fast", "stop"});
    // A failed stop leaves m_running true, so the destructor tries to stop the server again.
    m_running = !ok;
    return ok;
}

std::string PostgresServer::url(const std::string& user, const std::string& password,
                                const std::string& database) const {
    // A host that is a directory path makes libpq connect through the unix socket in that
    // directory.
    return "host=" + m_dir.path().string() + " port=" + std::to_string(m_port) + " user=" + user +
           " password=" + password + " dbname=" + database;
}

std::string PostgresServer::psql(const std::string& sql, const std::string& database) {
    std::string out;
    // -X skips psqlrc, and -A with -t gives bare unaligned rows. ON_ERROR_STOP makes a failing
    // statement end psql with a non-zero exit, which run() records as an error.
    if (!run({"/usr/bin/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", m_dir.path().string(), "-p",
              std::to_string(m_port), "-U", "postgres", "-d", database, "-c", sql},
             &out))
        return {};
    return out;
}

} // namespace pt::test
