// Load benchmark: 1,000 computer folders with 10 report files each. Times a first and a second load against a
// baseline that only walks the same tree and reads each report file's first line, and reports peak memory. Each
// load includes its append to the history and the update of its warnings.
//   bench_load                 the timings, then the peak memory of a load of 10,000 and of 100,000 printers
//   bench_load --peak N        only the peak memory of a load of N printers (10 a computer)
// A peak is that of a first and of a second load, each run alone in a child process (this program again, with
// --load-once) as the program runs it: the pass with the history's records and warnings in its transaction. The
// system measures it: wait4's maximum resident set size of the child.

#include "history/HistoryStore.h"
#include "history/Warnings.h"
#include "store/IngestionPass.h"
#include "store/ReportFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int kComputers = 1000; // a peak run sets its own count
constexpr int kPrintersPerComputer = 10;
constexpr int kRepeats = 5;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Every total grows by growth, except that with fall the last printer of each computer reads one page less than
// at first: 1,000 counters that fell, 1,000 warnings.
void writeReports(const fs::path& data, int growth, bool fall = false) {
    for (int c = 0; c < kComputers; ++c) {
        fs::path folder = data / ("WS-" + std::to_string(1000 + c));
        fs::create_directories(folder);
        for (int p = 0; p < kPrintersPerComputer; ++p) {
            std::ofstream out(folder / ("HP LaserJet " + std::to_string(p) + " PCL 6.txt"), std::ios::binary);
            out << (c * 37 + p * 101 + (fall && p == kPrintersPerComputer - 1 ? -1 : growth)) << "\r\n"
                << "agent log line\r\n";
        }
    }
}

// What any load must do at least: the same walk, and open, read the first line and close each report file.
std::size_t baseline(const fs::path& data) {
    std::size_t lines = 0;
    for (const pt::ReportCandidate& c : pt::ReportFiles::scan(data))
        if (pt::ReportFiles::passesPathMarkers(c.pathText) &&
            pt::ReportFiles::readFirstLine(c.path).status == pt::FirstLine::Status::Line)
            ++lines;
    return lines;
}

struct Timed {
    double best = 1e9;
    void add(double s) { best = std::min(best, s); }
};

// One load as the program runs it, in this process: the history shares the stores' connection, and its records
// and warnings are written inside the load's transaction. 0 when it loaded every file.
int loadOnce(const fs::path& home) {
    pt::PrinterStore store(home);
    store.openPrinterTable();
    store.openJournal();
    pt::history::HistoryStore history(pt::history::HistoryStore::fileIn(home));
    history.useConnection(store.connection());
    history.database(true);
    pt::SummaryFigures figures;
    pt::IngestionPass pass(store, figures);
    pass.setSettleWindow(std::chrono::nanoseconds(0));
    pt::PassResult r = pass.run(home / "ftp", {}, [&history](const pt::PassResult& p) {
        history.appendLoad(p.loaded);
        pt::history::WarningBook(history).update(p.loaded, p.passedOver, {});
    });
    if (r.status != pt::PassStatus::Done || r.rowsLoaded != kComputers * kPrintersPerComputer) {
        std::fprintf(stderr, "bench_load: the load did not load every file: %s\n", r.error.c_str());
        return 1;
    }
    return 0;
}

// Runs loadOnce in a child process of its own; its peak resident memory in kilobytes, 0 when it failed.
long childLoadPeak(const fs::path& home, int printers) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string count = std::to_string(printers);
        ::execl("/proc/self/exe", "bench_load", "--load-once", home.c_str(), count.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    return usage.ru_maxrss;
}

// The peak memory of a first load of N printers and of a second one over the side file and table the first left.
int peakRun(int printers) {
    kComputers = printers / kPrintersPerComputer;
    std::string pattern = (fs::temp_directory_path() / "pt-bench-load-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 2;
    const fs::path home = pattern;
    writeReports(home / "ftp", 0);
    const long first = childLoadPeak(home, printers);
    writeReports(home / "ftp", 25, true);
    const long second = first ? childLoadPeak(home, printers) : 0;
    std::error_code ec;
    fs::remove_all(home, ec);
    if (first == 0 || second == 0) {
        std::fprintf(stderr, "bench_load: a load of %d printers failed\n", printers);
        return 1;
    }
    std::printf("load %d: first pass peak %.1f MB, second pass peak %.1f MB\n", printers, first / 1024.0,
                second / 1024.0);
    std::printf("load %d peak %.0f MB\n", printers, static_cast<double>(std::max(first, second)) / 1024.0);
    return 0;
}

int timings();

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--load-once") {
        kComputers = std::stoi(args[2]) / kPrintersPerComputer;
        try {
            return loadOnce(args[1]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_load: %s\n", e.what());
            return 1;
        }
    }
    if (args.size() == 2 && args[0] == "--peak")
        return peakRun(std::stoi(args[1]));
    if (!args.empty()) {
        std::fprintf(stderr, "usage: bench_load [--peak PRINTERS]\n");
        return 2;
    }
    if (const int status = timings(); status != 0)
        return status;
    if (const int status = peakRun(10000); status != 0)
        return status;
    return peakRun(100000);
}

namespace {

int timings() {
    std::string pattern = (fs::temp_directory_path() / "pt-bench-load-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 2;
    }
    const fs::path home = pattern;
    const fs::path data = home / "ftp";
    int status = 0;
    try {
        writeReports(data, 0);
        pt::PrinterStore store(home);
        store.openPrinterTable();
        store.openJournal();
        pt::SummaryFigures figures;
        pt::IngestionPass pass(store, figures);
        // The files were written just now by this benchmark: none waits for the quiet time agents' files get.
        pass.setSettleWindow(std::chrono::nanoseconds(0));
        // Each load is appended to the history as the program appends it.
        pt::history::HistoryStore history(pt::history::HistoryStore::fileIn(home));
        Timed append;
        std::vector<pt::history::PrinterWarning> warnings;
        auto loadAndRecord = [&]() -> pt::PassResult {
            pt::PassResult r = pass.run(data);
            if (r.status == pt::PassStatus::Done) {
                const auto start = Clock::now();
                history.appendLoad(r.loaded);
                warnings = pt::history::WarningBook(history).update(r.loaded, r.passedOver, {});
                append.add(seconds(Clock::now() - start));
            }
            return r;
        };

        auto t0 = Clock::now();
        pt::PassResult first = loadAndRecord();
        const double firstSeconds = seconds(Clock::now() - t0);
        if (first.status != pt::PassStatus::Done || first.rowsLoaded != kComputers * kPrintersPerComputer)
            throw std::runtime_error("first pass did not load every file: " + first.error);
        std::printf("first pass:  %.3f s (%d rows)\n", firstSeconds, first.rowsLoaded);

        // Every total grows, so that the second pass computes real differences.
        writeReports(data, 25, true);
        Timed second;
        Timed base;
        for (int i = 0; i < kRepeats; ++i) {
            t0 = Clock::now();
            std::size_t lines = baseline(data);
            base.add(seconds(Clock::now() - t0));
            t0 = Clock::now();
            pt::PassResult r = loadAndRecord();
            second.add(seconds(Clock::now() - t0));
            if (r.status != pt::PassStatus::Done || static_cast<std::size_t>(r.rowsLoaded) != lines)
                throw std::runtime_error("second pass did not load every file: " + r.error);
            if (i == 0)
                for (const pt::Row& row : store.printers().rows()) {
                    // The first printer started from 0, which gives no difference; the last of each computer fell.
                    const bool fell = row[2] == "HP LaserJet " + std::to_string(kPrintersPerComputer - 1) + " PCL 6";
                    const bool fromZero = row[1] == "WS-1000" && row[2] == "HP LaserJet 0 PCL 6";
                    if (row[5] != (fell ? "-1" : fromZero ? "0" : "25"))
                        throw std::runtime_error("second pass computed a wrong difference for " + row[1] + " " +
                                                 row[2] + ": " + row[5]);
                }
        }
        std::printf("second pass: %.3f s (best of %d)\n", second.best, kRepeats);
        std::printf("baseline:    %.3f s (best of %d; walk and first lines only)\n", base.best, kRepeats);
        const double ratio = second.best / base.best;
        const double peakMb = static_cast<double>(peakKilobytes()) / 1024.0;
        if (warnings.size() != static_cast<std::size_t>(kComputers))
            throw std::runtime_error("expected a warning per fallen counter, got " + std::to_string(warnings.size()));
        std::printf("history append and warnings: %.3f s (best of the passes; %zu warnings)\n", append.best,
                    warnings.size());
        std::printf("first pass / baseline: %.2f\n", firstSeconds / base.best);
        std::printf("targets: second pass within 3x baseline %s, peak under 150 MB %s\n",
                    ratio <= 3.0 ? "met" : "MISSED", peakMb < 150.0 ? "met" : "MISSED");
        std::printf("load ratio %.2f (second pass %.3f s, baseline %.3f s, peak %.1f MB)\n", ratio, second.best,
                    base.best, peakMb);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_load: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return status;
}

} // namespace
