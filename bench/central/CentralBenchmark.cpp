// Central server benchmark: one office's history of 300 printers loaded once a day for a year is made through
// the history's own append and queued for the central server; 50 offices (copies of it under their own names)
// push their queues through the program's sender into a fresh central database. Then the organisation's
// statistics for the year, by office and by printer, each against the same query on one office's SQLite
// history (the office's own statistics). Last line:
//   central org query ratio R (worst query Q s, push P rows/s)

#include "BenchHistory.h"
#include "central/CentralPush.h"
#include "central/CentralQueue.h"
#include "central/OrgStatistics.h"
#include "central/PgConnection.h"
#include "history/Departments.h"
#include "history/HistoryStore.h"
#include "history/Statistics.h"
#include "store/SqliteDatabase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace h = pt::history;
namespace c = pt::central;

constexpr int kPrinters = 300;
constexpr int kComputers = 120;
constexpr int kDays = 365;
constexpr int kRepeats = 3;

using pt::bench::Clock;
using pt::bench::seconds;

template <typename F> double best(F&& run) {
    double result = 1e9;
    for (int i = 0; i < kRepeats; ++i) {
        const auto t0 = Clock::now();
        run();
        result = std::min(result, seconds(Clock::now() - t0));
    }
    return result;
}

// One office's history: a load every day at 10:00 of every printer, and a few departments.
void generate(const fs::path& file, h::Day firstDay) {
    h::LocalSeconds now = 0;
    h::HistoryStore history(file, h::HistoryClock{[&] { return now; }});
    pt::bench::appendDailyLoads(history, now, firstDay, kDays, 10, {kPrinters, kComputers, 25, " PCL 6"});
    h::DepartmentBook departments(history);
    for (int d = 0; d < 6; ++d) {
        std::vector<std::string> members;
        for (int c = d; c < kComputers; c += 7)
            members.push_back("WS-" + std::to_string(1000 + c));
        departments.assignAll(members, "Отдел " + std::to_string(d + 1));
    }
    c::CentralQueue::enqueue(history);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_central CONNINFO [--offices N]\n");
        return 2;
    }
    const std::string url = argv[1];
    int offices = 50;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--offices")
            offices = std::max(1, std::atoi(argv[i + 1]));

    char pattern[] = "/tmp/pt-bench-offices.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const fs::path root(pattern);
    try {
        const h::Day firstDay = h::dayFromDate(2026, 1, 1);
        const fs::path model = root / "model" / "bdd" / h::HistoryStore::kFileName;
        fs::create_directories(model.parent_path());
        auto t0 = Clock::now();
        generate(model, firstDay);
        std::int64_t perOffice = 0;
        {
            pt::SqliteDatabase db(model, false);
            perOffice = c::CentralQueue(db).size();
        }
        std::printf("one office: %d printers x %d days, %lld records queued in %.1f s\n", kPrinters, kDays,
                    static_cast<long long>(perOffice), seconds(Clock::now() - t0));

        // Each office pushes its own queue, a copy of the model's, under its own name.
        std::int64_t pushed = 0;
        double pushSeconds = 0;
        for (int o = 1; o <= offices; ++o) {
            const fs::path file = root / ("office" + std::to_string(o)) / "bdd" / h::HistoryStore::kFileName;
            fs::create_directories(file.parent_path());
            fs::copy_file(model, file);
            char name[32];
            std::snprintf(name, sizeof name, "Офис %02d", o);
            t0 = Clock::now();
            const c::PushResult r = c::pushQueued({url, name}, file, Clock::now() + std::chrono::hours(1));
            pushSeconds += seconds(Clock::now() - t0);
            if (!r.error.empty() || r.left != 0) {
                std::fprintf(stderr, "push of %s failed: %s\n", name, r.error.c_str());
                return 1;
            }
            pushed += r.sent;
            fs::remove_all(file.parent_path().parent_path());
        }
        const double pushRate = static_cast<double>(pushed) / pushSeconds;
        std::printf("pushed %lld records of %d offices in %.1f s: %.0f rows/s\n", static_cast<long long>(pushed),
                    offices, pushSeconds, pushRate);

        c::PgConnection conn(url);
        conn.exec("ANALYZE");
        h::HistoryStore local(model);
        const h::Period year{firstDay, firstDay + kDays - 1};
        const std::int64_t localTotal = h::queryStatistics(local, year, h::Grouping::Printer).total;
        struct Query {
            const char* name;
            c::OrgGrouping org;
            h::Grouping local;
        } queries[] = {
            {"office", {true, h::Grouping::Printer}, h::Grouping::Printer},
            {"printer", {false, h::Grouping::Printer}, h::Grouping::Printer},
            {"department", {false, h::Grouping::Department}, h::Grouping::Department},
        };
        double worst = 0, worstRatio = 0;
        for (const Query& q : queries) {
            c::OrgStatistics org;
            const double central = best([&] { org = c::queryOrgStatistics(conn, year, q.org); });
            const double sqlite = best([&] { h::queryStatistics(local, year, q.local); });
            if (org.total != localTotal * offices) {
                std::fprintf(stderr, "by %s: %lld pages, expected %lld\n", q.name, static_cast<long long>(org.total),
                             static_cast<long long>(localTotal * offices));
                return 1;
            }
            std::printf("org statistics of a year by %-10s %7.3f s (%zu rows); one office's SQLite %7.3f s\n", q.name,
                        central, org.rows.size(), sqlite);
            if (central > worst) {
                worst = central;
                worstRatio = central / sqlite;
            }
        }
        fs::remove_all(root);
        std::printf("central org query ratio %.2f (worst query %.3f s, push %.0f rows/s)\n", worstRatio, worst,
                    pushRate);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        fs::remove_all(root);
        return 1;
    }
    return 0;
}
