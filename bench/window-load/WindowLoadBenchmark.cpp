// Window load benchmark: 1,000 computer folders with 10 report files each, loaded by the main window's button
// (the shown window, its grid, progress bar and figures) and by the core alone as --load runs it. Each side has its
// own program folder over the same data folder; every load after the first replaces 10,000 rows, and the timed
// loads also bring 1,000 warnings up to date (the window lists them under its grid).

#include "app/Startup.h"
#include "app/ui/MainWindow.h"
#include "common/ui/MessageBox.h"
#include "settings/SettingsField.h"

#include <QApplication>
#include <QListWidget>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kComputers = 1000;
constexpr int kPrintersPerComputer = 10;
constexpr int kRepeats = 3;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// With fall, the last printer of each computer reads one page less than at first: 1,000 counters that fell, whose
// warnings stay (until dismissed) through every later load, so each timed load also shows 1,000 warnings.
void writeReports(const fs::path& data, bool fall = false) {
    for (int c = 0; c < kComputers; ++c) {
        fs::path folder = data / ("WS-" + std::to_string(1000 + c));
        fs::create_directories(folder);
        for (int p = 0; p < kPrintersPerComputer; ++p) {
            std::ofstream out(folder / ("HP LaserJet " + std::to_string(p) + " PCL 6.txt"), std::ios::binary);
            out << (c * 37 + p * 101 + 1 - (fall && p == kPrintersPerComputer - 1 ? 2 : 0)) << "\r\n"
                << "agent log line\r\n";
        }
    }
}

// --load's load: the core with no window, messages dropped as standard error would take them.
double timeCoreLoad(pt::ServerCore& core) {
    pt::PassObserver quiet;
    const auto t0 = Clock::now();
    pt::PassResult r = core.runLoad(&quiet);
    const double s = seconds(Clock::now() - t0);
    if (r.status != pt::PassStatus::Done || r.rowsLoaded != kComputers * kPrintersPerComputer)
        throw std::runtime_error("--load did not load every file: " + r.error);
    return s;
}

// The button's load, until the window has painted its result.
double timeButtonLoad(pt::ui::MainWindow& window) {
    const auto t0 = Clock::now();
    window.Button13Click();
    QApplication::processEvents();
    const double s = seconds(Clock::now() - t0);
    auto* grid = window.findChild<QTableView*>(QStringLiteral("DBGrid1"));
    if (!grid || grid->model()->rowCount() != kComputers * kPrintersPerComputer)
        throw std::runtime_error("the button did not show every row");
    return s;
}

int shownWarnings(pt::ui::MainWindow& window) {
    auto* list = window.findChild<QListWidget*>(QStringLiteral("WarningsList"));
    return list ? list->count() : -1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string pattern = (fs::temp_directory_path() / "pt-bench-window-load-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 2;
    }
    const fs::path root = pattern;
    const fs::path data = root / "data";
    int status = 0;
    try {
        writeReports(data);
        pt::ServerCore windowCore(root / "window", pt::ServerCore::Ftp::Off);
        pt::ui::MainWindow window(windowCore);
        pt::ui::MessageRecorder messages; // a box would wait for a click
        window.formCreate();
        windowCore.settings().setText(pt::SettingsField::DataFolder, data.string());
        window.show();
        QApplication::processEvents();

        pt::ServerCore core(root / "core", pt::ServerCore::Ftp::Off);
        pt::StartupView noView;
        core.runStartup(noView);
        core.settings().setText(pt::SettingsField::DataFolder, data.string());

        timeButtonLoad(window); // first loads: rows appear; the timed loads below replace them
        timeCoreLoad(core);
        writeReports(data, true);
        double button = 1e9;
        double cli = 1e9;
        for (int i = 0; i < kRepeats; ++i) {
            button = std::min(button, timeButtonLoad(window));
            cli = std::min(cli, timeCoreLoad(core));
        }
        if (!messages.messages().empty())
            throw std::runtime_error("the load showed a message: " + messages.messages().front().toStdString());
        if (shownWarnings(window) != kComputers)
            throw std::runtime_error("the window shows " + std::to_string(shownWarnings(window)) + " warnings, not " +
                                     std::to_string(kComputers));
        std::printf("warnings shown after each load: %d\n", kComputers);
        std::printf("window load ratio %.2f (button %.3f s, --load %.3f s)\n", button / cli, button, cli);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_window_load: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}
