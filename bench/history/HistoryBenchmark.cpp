// History benchmark: 300 printers loaded every hour for two years (about 5 million records), written straight into
// a history file. Times the statistics window's queries (a month, a year, two years, each grouping, and the
// cartridge figures) against a baseline that sums the same rows with one plain SQL statement and no index or
// per-day table, and the statistics window itself on the same file (offscreen platform): from its opening until
// its first answer is painted, and the two years chosen by hand.

#include "BenchHistory.h"
#include "history/Departments.h"
#include "history/HistoryStore.h"
#include "history/MonthlyReport.h"
#include "history/Prices.h"
#include "history/Statistics.h"
#include "history/ui/StatisticsWindow.h"
#include "store/SqliteDatabase.h"
#include "store/SqliteStatement.h"

#include <QApplication>
#include <QDateEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace h = pt::history;
using pt::bench::Clock;

// 300 printers on 120 computers, so computer WS-(1000 + p % 120) carries two or three printers.
constexpr int kPrinters = 300;
constexpr int kComputers = 120;
// 730 days of 24 hourly loads: 300 * 730 * 24 = 5,256,000 rows.
constexpr int kDays = 730;
// Each query is timed this many times and the best time is kept.
constexpr int kRepeats = 3;

using pt::bench::seconds;

// Pages of one printer in one hour: varied, reproducible, a few resets (negative differences) among them.
std::int64_t pagesAt(int printer, std::int64_t hour) {
    // Any hour with v below 40 gives 0 pages, and the rest give v - 40, from 1 to 56; e.g. v = 57
    // gives 17. An hour with v = 0 that is also a multiple of 1000 gives -50 instead.
    const std::int64_t v = (printer * 7919 + hour * 104729) % 97;
    if (v == 0 && hour % 1000 == 0)
        return -50;
    return v < 40 ? 0 : v - 40;
}

// Rows are inserted by plain SQL rather than through appendLoad. A single BEGIN and COMMIT wraps
// all the inserts, so five million rows are not each committed on their own.
void generate(pt::SqliteDatabase& db, h::Day firstDay) {
    db.exec("BEGIN");
    {
        // The *_key columns are lower-cased copies of the names. The kind is the printer name
        // without " PCL 6".
        pt::SqliteStatement printer(db, "INSERT INTO printers (id, computer, printer, kind, computer_key, printer_key, "
                                        "kind_key) VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (int p = 1; p <= kPrinters; ++p) {
            const std::string computer = "WS-" + std::to_string(1000 + p % kComputers);
            const std::string name = "HP LaserJet " + std::to_string(p % 25) + " PCL 6";
            const std::string kind = "HP LaserJet " + std::to_string(p % 25);
            printer.bindInt(1, p);
            printer.bindText(2, computer);
            printer.bindText(3, name);
            printer.bindText(4, kind);
            printer.bindText(5, "ws-" + std::to_string(1000 + p % kComputers));
            printer.bindText(6, "hp laserjet " + std::to_string(p % 25) + " pcl 6");
            printer.bindText(7, "hp laserjet " + std::to_string(p % 25));
            printer.run();
        }
        pt::SqliteStatement load(db, "INSERT INTO loads (loaded_at, printer_id, total, pages) VALUES (?, ?, ?, ?)");
        // Indexed by printer id 1..300, with slot 0 unused. Each total starts at 1000 and moves by
        // that hour's pages, the -50 resets included.
        std::vector<std::int64_t> totals(kPrinters + 1, 1000);
        const std::int64_t firstHour = firstDay * 24;
        for (std::int64_t hour = firstHour; hour < firstHour + kDays * 24; ++hour) {
            for (int p = 1; p <= kPrinters; ++p) {
                const std::int64_t pages = pagesAt(p, hour);
                totals[static_cast<std::size_t>(p)] += pages;
                // Each load is stamped ten minutes past its hour, in seconds since the epoch.
                load.bindInt(1, hour * 3600 + 600);
                load.bindInt(2, p);
                load.bindInt(3, totals[static_cast<std::size_t>(p)]);
                load.bindInt(4, pages);
                load.run();
            }
        }
    }
    // The per-day sums, as the appends would have kept them.
    db.exec("INSERT INTO daily_pages (day, printer_id, pages, loads) SELECT loaded_at / 86400, printer_id, sum(pages), "
            "count(*) FROM loads GROUP BY loaded_at / 86400, printer_id");
    db.exec("COMMIT");
}

std::int64_t baselineTotal(pt::SqliteDatabase& db, h::Day from, h::Day to) {
    // NOT INDEXED forces SQLite to scan the whole loads table. This is the unassisted cost the
    // history's queries are measured against.
    pt::SqliteStatement select(db, "SELECT printer_id, sum(pages) FROM loads NOT INDEXED WHERE loaded_at BETWEEN ? "
                                   "AND ? GROUP BY printer_id");
    // The bounds cover whole days, from the first second of from to the last second of to. Day
    // 20000, for example, spans 1728000000 to 1728086399.
    select.bindInt(1, from * 86400);
    select.bindInt(2, to * 86400 + 86399);
    std::int64_t total = 0;
    while (select.step())
        total += select.columnInt(1);
    return total;
}

// Runs the window's event loop until done() holds; false after a minute.
template <typename Done> bool waitFor(Done done) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        // Handles pending events for at most 10 ms per turn, then checks done() again.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct WindowTimes {
    double open = 0;     ///< from the window's construction until its first answer is painted
    double twoYears = 0; ///< from choosing the two years' first day until that answer is painted
};

// The statistics window as the administrator meets it: opened (this month, by printer, with the cartridge figures)
// and then widened to the two years by its "с" date. Each time ends with the window rendered whole.
WindowTimes timeWindow(const fs::path& file, h::Day today, h::Day firstDay,
                       const std::vector<h::ReplacementMark>& journal) {
    WindowTimes times;
    auto t0 = Clock::now();
    pt::ui::StatisticsWindow window(file, today, [&journal] { return journal; });
    window.show();
    // A nonzero total in what the window shows is taken as its first answer having arrived.
    if (!waitFor([&] { return window.shown().total > 0; }))
        throw std::runtime_error("the statistics window showed no pages within a minute");
    // grab() renders the whole window into a pixmap, so painting time falls inside the
    // measurement.
    window.grab();
    times.open = seconds(Clock::now() - t0);

    auto* from = window.findChild<QDateEdit*>("FromDate");
    if (!from)
        throw std::runtime_error("the statistics window has no FromDate field");
    t0 = Clock::now();
    // Days count from 1970-01-01, so adding firstDay days to that date gives the calendar date of
    // the first day.
    from->setDate(QDate(1970, 1, 1).addDays(firstDay));
    // Done only when the shown period starts at firstDay and no query is still running.
    if (!waitFor([&] { return window.shown().period.from == firstDay && !window.isQuerying(); }))
        throw std::runtime_error("the statistics window did not show the two years within a minute");
    window.grab();
    times.twoYears = seconds(Clock::now() - t0);
    return times;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // mkdtemp replaces the trailing XXXXXX in place. The std::string's own buffer is passed so
    // that it receives the made name.
    std::string pattern = (fs::temp_directory_path() / "pt-bench-history-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 2;
    }
    const fs::path folder = pattern;
    const fs::path file = folder / "history.db";
    int status = 0;
    try {
        const h::Day today = h::dayFromDate(2026, 12, 12);
        // today - 729 makes the inclusive period from firstDay to today exactly 730 days.
        const h::Day firstDay = today - kDays + 1;
        h::HistoryStore store(file, h::HistoryClock::fixed(today * 86400 + 12 * 3600));
        auto t0 = Clock::now();
        generate(*store.database(true), firstDay);
        std::printf("generated %lld records in %.1f s\n", static_cast<long long>(kPrinters) * kDays * 24,
                    seconds(Clock::now() - t0));

        // One more load through the program's own append, as a load would write it.
        h::HistoryStore appender(file, h::HistoryClock::fixed(today * 86400 + 23 * 3600));
        std::vector<pt::LoadedPrinter> loaded;
        for (int p = 1; p <= kPrinters; ++p)
            loaded.push_back({"WS-" + std::to_string(1000 + p % kComputers),
                              "HP LaserJet " + std::to_string(p % 25) + " PCL 6", 5000, 1, 4999});
        t0 = Clock::now();
        appender.appendLoad(loaded);
        std::printf("append of one load of %d printers: %.4f s\n", kPrinters, seconds(Clock::now() - t0));

        // A journal with a replacement every 60 days for every tenth printer.
        std::vector<h::ReplacementMark> journal;
        // Every tenth printer, 30 in all, gets its first replacement p % 60 days after firstDay
        // and then one every 60 days. Printer 70, for example, starts at firstDay + 10.
        for (int p = 10; p <= kPrinters; p += 10)
            for (h::Day d = firstDay + p % 60; d <= today; d += 60)
                journal.push_back({"WS-" + std::to_string(1000 + p % kComputers),
                                   "HP LaserJet " + std::to_string(p % 25) + " PCL 6", d});

        const h::Period lastMonth = h::presetPeriod(h::PeriodPreset::LastMonth, today);
        const struct {
            const char* name;
            h::Period period;
        } periods[] = {{"month", lastMonth}, {"year", {today - 364, today}}, {"two years", {firstDay, today}}};
        const struct {
            const char* name;
            h::Grouping grouping;
        } groupings[] = {
            {"printer", h::Grouping::Printer}, {"computer", h::Grouping::Computer}, {"kind", h::Grouping::Kind}};

        // The largest of the best times of every window query. It is compared with the 0.3 s
        // target and divided by the baseline.
        double worst = 0;
        std::int64_t twoYearTotal = 0;
        for (const auto& period : periods) {
            for (const auto& grouping : groupings) {
                double best = 1e9;
                h::Statistics s;
                for (int i = 0; i < kRepeats; ++i) {
                    // A fresh store for each repetition, so no connection state carries from one
                    // timing to the next.
                    h::HistoryStore reader(file); // the window's worker opens its own connection per query
                    t0 = Clock::now();
                    s = h::queryStatistics(reader, period.period, grouping.grouping);
                    best = std::min(best, seconds(Clock::now() - t0));
                }
                worst = std::max(worst, best);
                // Set for each grouping of the two-year period, so the last one, by kind, is
                // checked against the baseline. Every grouping sums the same rows.
                if (period.period.from == firstDay)
                    twoYearTotal = s.total;
                std::printf("%-9s by %-8s %.4f s (%zu groups, %zu bars, %lld pages)\n", period.name, grouping.name,
                            best, s.rows.size(), s.bars.starts.size(), static_cast<long long>(s.total));
            }
        }
        // The same history with a price for every kind (changed twice, every third kind by its cartridge) and a
        // department for every computer: the cost of each day's pages is added as the pages are.
        {
            // The scope ends before the priced queries, so the price and department books and the
            // writer are gone before any reader opens the file.
            h::HistoryStore writer(file);
            h::PriceBook prices(writer);
            h::DepartmentBook departments(writer);
            for (int k = 0; k < 25; ++k) {
                const std::string kind = "HP LaserJet " + std::to_string(k);
                for (int change = 0; change < 3; ++change) {
                    const h::PagePrice price =
                        k % 3 == 0 ? h::PagePrice{450000 + 1000 * change, 2800 + k} : h::PagePrice{135 + change, 1};
                    prices.set(kind, price, firstDay + change * 240);
                }
            }
            // c % 12 gives twelve departments of ten computers each.
            for (int c = 0; c < kComputers; ++c)
                departments.assign("WS-" + std::to_string(1000 + c), "Отдел " + std::to_string(c % 12));
        }
        for (const auto& grouping :
             {std::pair{"printer", h::Grouping::Printer}, std::pair{"department", h::Grouping::Department}}) {
            double best = 1e9;
            h::Statistics s;
            for (int i = 0; i < kRepeats; ++i) {
                h::HistoryStore reader(file);
                t0 = Clock::now();
                s = h::queryStatistics(reader, {firstDay, today}, grouping.second);
                best = std::min(best, seconds(Clock::now() - t0));
            }
            worst = std::max(worst, best);
            std::printf("two years by %-10s priced %.4f s (%zu groups, %lld pages, %s roubles, %lld without a price)\n",
                        grouping.first, best, s.rows.size(), static_cast<long long>(s.total),
                        h::roublesText(s.cost).c_str(), static_cast<long long>(s.unpricedPages));
        }
        {
            double best = 1e9;
            std::size_t lines = 0;
            for (int i = 0; i < kRepeats; ++i) {
                h::HistoryStore reader(file);
                t0 = Clock::now();
                // The monthly report is built for the month that the last-month preset starts in.
                const h::Date d = h::dateOf(lastMonth.from);
                lines = h::buildMonthlyReport(reader, d.year, d.month).printers.size();
                best = std::min(best, seconds(Clock::now() - t0));
            }
            worst = std::max(worst, best);
            std::printf("monthly report            %.4f s (%zu printers)\n", best, lines);
        }

        double cartridgeBest = 1e9;
        std::size_t withForecast = 0;
        for (int i = 0; i < kRepeats; ++i) {
            h::HistoryStore reader(file);
            t0 = Clock::now();
            auto figures = h::cartridgeFigures(reader, journal, today);
            cartridgeBest = std::min(cartridgeBest, seconds(Clock::now() - t0));
            // Counts the figures whose nextReplacement is set, that is the printers given a
            // forecast.
            withForecast = static_cast<std::size_t>(
                std::count_if(figures.begin(), figures.end(), [](const auto& f) { return f.nextReplacement; }));
        }
        worst = std::max(worst, cartridgeBest);
        std::printf("cartridge figures         %.4f s (%zu printers with a forecast)\n", cartridgeBest, withForecast);

        double baseline = 1e9;
        std::int64_t baseTotal = 0;
        for (int i = 0; i < kRepeats; ++i) {
            pt::SqliteDatabase plain(file, false);
            t0 = Clock::now();
            baseTotal = baselineTotal(plain, firstDay, today);
            baseline = std::min(baseline, seconds(Clock::now() - t0));
        }
        std::printf("baseline (plain sum ... group by over the two years): %.4f s\n", baseline);
        // The two-year total from queryStatistics must equal the plain sum, or the run fails.
        if (baseTotal != twoYearTotal)
            throw std::runtime_error("the two-year total differs from the plain sum: " + std::to_string(twoYearTotal) +
                                     " and " + std::to_string(baseTotal));

        const WindowTimes window = timeWindow(file, today, firstDay, journal);
        std::printf("statistics window: opened and painted in %.4f s, two years in %.4f s\n", window.open,
                    window.twoYears);

        // TRUNCATE folds the write-ahead log into the main file and empties it, so file_size
        // measures all the data.
        store.database(true)->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        const double megabytes = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
        std::printf("targets: every window query under 0.3 s %s, the window open (and a new period shown) under 0.5 s "
                    "%s\n",
                    worst < 0.3 ? "met" : "MISSED", std::max(window.open, window.twoYears) < 0.5 ? "met" : "MISSED");
        std::printf("history query ratio %.3f (worst query %.4f s, baseline %.4f s, file %.0f MB)\n", worst / baseline,
                    worst, baseline, megabytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_history: %s\n", e.what());
        status = 1;
    }
    // The error_code overload keeps a failed removal from throwing, so the status set above is
    // returned.
    std::error_code ec;
    fs::remove_all(folder, ec);
    return status;
}
