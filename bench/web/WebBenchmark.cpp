// Web view benchmark. A program folder with 10,000 printers in the printer table and a history of 300 printers
// loaded daily for a year; the program's web server on loopback (the one the program starts, default limits);
// 50 client threads, each with its own keep-alive connection and the session of one login, asking in turn for
// /api/printers and /api/stats over the year, as browsers compressing with gzip. The baseline is one run of
// "pagetally-server --stats" over the same year (best of five): what an administrator waits for on the command
// line. Prints the latencies and, last, "web ratio R (p99 P ms, --stats S s)" with R = P / S.

#include "BenchHistory.h"
#include "history/HistoryStore.h"
#include "store/PrinterStore.h"
#include "web/PasswordHash.h"
#include "web/WebServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace h = pt::history;

constexpr int kTablePrinters = 10000;
constexpr int kHistoryPrinters = 300;
constexpr int kDays = 365;
constexpr int kClients = 50;
constexpr int kRequestsPerClient = 20;
constexpr const char* kPassword = "bench";

using pt::bench::Clock;
using pt::bench::seconds;

// Fills the printer table with 10,000 rows whose values all derive from i. For example, i = 1
// gives computer WS-1001, and i = 900 gives WS-1000, since i % 900 wraps. Every third row (i % 3
// == 0) leaves its last column empty.
void fillTable(const fs::path& home) {
    pt::PrinterStore store(home);
    store.openPrinterTable();
    std::vector<pt::Row> rows;
    for (int i = 1; i <= kTablePrinters; ++i)
        rows.push_back({std::to_string(i), "WS-" + std::to_string(1000 + i % 900),
                        "HP LaserJet " + std::to_string(i % 40), "12.12.2026", std::to_string(10000 + i * 7),
                        std::to_string(i % 97), std::to_string(i * 3 % 5000), std::to_string(i % 12),
                        i % 3 ? "01.11.2026" : ""});
    // The rows are added in one appendAll call, and the table is then closed.
    store.printers().appendAll(rows);
    store.printers().close();
}

void fillHistory(const fs::path& home, h::Day first) {
    h::LocalSeconds now = 0;
    // The history's clock returns the local now through a reference capture, so the store reads
    // that variable instead of the wall clock.
    h::HistoryStore history(h::HistoryStore::fileIn(home), h::HistoryClock{[&now] { return now; }});
    pt::bench::appendDailyLoads(history, now, first, kDays, 18, {kHistoryPrinters, 120, 25, ""});
}

// One run of the program's --stats over the period, its output thrown away; the seconds it took.
double statsRun(const std::string& program, const fs::path& home, const std::string& from, const std::string& to) {
    std::fflush(stdout);
    // The time includes the fork, the exec and the wait, so the child's whole start-up and exit
    // count toward the baseline.
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only standard output goes to /dev/null, so an error written by --stats still reaches the
        // terminal.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        execl(program.c_str(), program.c_str(), "--home", home.c_str(), "--stats", from.c_str(), to.c_str(),
              static_cast<char*>(nullptr));
        // Reached only if execl fails. The parent then sees exit status 127 and throws "--stats
        // failed".
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("--stats failed");
    return seconds(Clock::now() - t0);
}

// The vector is taken by value, so sorting leaves the caller's vector as it was. The index is
// p·(n−1) rounded to nearest: with 500 values, p = 0.99 gives 494.01 + 0.5, truncated to 494, and
// p = 0.5 gives 250.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_web PROGRAM\n");
        return 2;
    }
    const std::string program = argv[1];
    std::string pattern = (fs::temp_directory_path() / "pt-bench-web-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 2;
    const fs::path home = pattern;
    int status = 0;
    try {
        // A fixed date keeps the period the same on every run. first = today − 364, so from and to
        // span 365 days inclusive, the same days fillHistory wrote.
        const h::Day today = h::dayFromDate(2026, 12, 12);
        const h::Day first = today - kDays + 1;
        const std::string from = h::isoText(first);
        const std::string to = h::isoText(today);
        auto t0 = Clock::now();
        fillTable(home);
        fillHistory(home, first);
        std::printf("fixture: %d printers in the table, %d printers x %d days of history in %.1f s\n", kTablePrinters,
                    kHistoryPrinters, kDays, seconds(Clock::now() - t0));

        double stats = 1e9;
        // Best of five runs, so the single slowest cold start does not set the baseline.
        for (int i = 0; i < 5; ++i)
            stats = std::min(stats, statsRun(program, home, from, to));
        std::printf("--stats %s %s: %.3f s (best of 5)\n", from.c_str(), to.c_str(), stats);

        // The password is stored before the settings are read and the server starts, so the login
        // below can succeed.
        pt::web::storePassword(home, kPassword);
        pt::web::WebSettings settings = pt::web::WebSettings::fromProgramFolder(home);
        settings.active = true;
        // Port 0 is asked for, and the port in actual use is read back from the server after
        // start.
        settings.port = 0;
        settings.address = "127.0.0.1";
        pt::web::WebServer server(home, settings);
        server.start();
        const int port = server.port();

        httplib::Client login("127.0.0.1", port);
        auto r = login.Post("/login", httplib::Params{{"password", kPassword}});
        if (!r || r->status != 303)
            throw std::runtime_error("the login failed");
        // Keeps only the name=value part of Set-Cookie, up to the first ';'. Without a ';', find
        // returns npos and the whole header is kept.
        const std::string cookie =
            r->get_header_value("Set-Cookie").substr(0, r->get_header_value("Set-Cookie").find(';'));
        const std::string statsPath = "/api/stats?from=" + from + "&to=" + to + "&by=printer";
        const httplib::Headers headers{{"Cookie", cookie}, {"Accept-Encoding", "gzip"}};

        // The first answer of each, before any was kept.
        double coldPrinters = 0, coldStats = 0;
        std::size_t printersBytes = 0, statsBytes = 0;
        {
            httplib::Client c("127.0.0.1", port);
            // Decompression is off, so body.size() is the compressed size the server sent, which
            // is the figure printed as bytes sent.
            c.set_decompress(false);
            c.set_tcp_nodelay(true);
            auto t = Clock::now();
            auto p = c.Get("/api/printers", headers);
            coldPrinters = seconds(Clock::now() - t);
            t = Clock::now();
            auto s = c.Get(statsPath, headers);
            coldStats = seconds(Clock::now() - t);
            if (!p || p->status != 200 || !s || s->status != 200)
                throw std::runtime_error("the API did not answer");
            printersBytes = p->body.size();
            statsBytes = s->body.size();
        }
        std::printf("first answers: /api/printers %.1f ms (%zu bytes sent), /api/stats %.1f ms (%zu bytes sent)\n",
                    coldPrinters * 1000, printersBytes, coldStats * 1000, statsBytes);

        // Each thread writes only to its own index c, so the timing vectors need no lock. Only the
        // error count is shared, which is why it is atomic.
        std::vector<std::vector<double>> printersTimes(kClients), statsTimes(kClients);
        std::atomic<int> errors{0};
        std::vector<std::thread> clients;
        t0 = Clock::now();
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", port);
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true); // as browsers do
                client.set_decompress(false);
                client.set_read_timeout(std::chrono::seconds(60));
                for (int i = 0; i < kRequestsPerClient; ++i) {
                    // Alternates the two endpoints. Client c starts with /api/printers when c is
                    // even, so each client sends 10 of each, and the 50 clients send 500 of each.
                    const bool printers = (i + c) % 2 == 0;
                    const auto t = Clock::now();
                    auto answer = client.Get(printers ? "/api/printers" : statsPath, headers);
                    const double took = seconds(Clock::now() - t);
                    // A failed request still adds its time to the latencies; it only raises the
                    // error count.
                    if (!answer || answer->status != 200)
                        ++errors;
                    (printers ? printersTimes : statsTimes)[static_cast<std::size_t>(c)].push_back(took);
                }
            });
        for (auto& t : clients)
            t.join();
        // The wall time includes starting the 50 threads, so the requests/s figure is slightly
        // low.
        const double wall = seconds(Clock::now() - t0);
        server.stop();

        std::vector<double> all, printersAll, statsAll;
        for (int c = 0; c < kClients; ++c) {
            printersAll.insert(printersAll.end(), printersTimes[c].begin(), printersTimes[c].end());
            statsAll.insert(statsAll.end(), statsTimes[c].begin(), statsTimes[c].end());
        }
        all = printersAll;
        all.insert(all.end(), statsAll.begin(), statsAll.end());
        std::printf("%d clients x %d requests in %.2f s (%.0f requests/s), %d errors\n", kClients, kRequestsPerClient,
                    wall, static_cast<double>(all.size()) / wall, errors.load());
        std::printf("/api/printers: p50 %.1f ms, p99 %.1f ms\n", percentile(printersAll, 0.5) * 1000,
                    percentile(printersAll, 0.99) * 1000);
        std::printf("/api/stats:    p50 %.1f ms, p99 %.1f ms\n", percentile(statsAll, 0.5) * 1000,
                    percentile(statsAll, 0.99) * 1000);
        const double p99 = percentile(all, 0.99);
        // Errors make the exit status 1, but the ratio line is still printed.
        if (errors > 0)
            status = 1;
        // Both p99 and stats are in seconds, so the ratio has no unit. For example, a p99 of 30 ms
        // against a --stats of 0.150 s gives 0.20.
        std::printf("web ratio %.2f (p99 %.1f ms, --stats %.3f s)\n", p99 / stats, p99 * 1000, stats);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_web: %s\n", e.what());
        status = 1;
    }
    fs::remove_all(home);
    return status;
}
