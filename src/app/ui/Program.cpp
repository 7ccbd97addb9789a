#include "app/ui/Program.h"

#include "app/CommandLine.h"
#include "app/ExportCommand.h"
#include "app/LoadService.h"
#include "app/ProgramFolder.h"
#include "app/Startup.h"
#include "app/ui/AboutBox.h"
#include "app/ui/GuiThreadRunner.h"
#include "app/ui/MainWindow.h"
#include "common/ui/MessageBox.h"
#include "common/ui/Translation.h"
#include "common/ui/WindowFont.h"
#include "ftp/FtpService.h"
#include "history/Statistics.h"
#include "service/LoadSocket.h"
#include "settings/ui/SettingsWindow.h"

#include <QApplication>
#include <QScreen>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <string_view>

namespace pt {
namespace {

// Runs a start-up step without a window: its error goes to standard error and the program goes on.
template <typename F> void runReported(F&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        std::cerr << "pagetally-server: " << e.what() << std::endl;
    }
}

// A scheduled load of the headless program, in its log: the figures on one line, the messages on standard error.
void printScheduledLoad(const LoadReport& report) {
    std::string figures = report.out;
    for (auto at = figures.find('\n'); at != std::string::npos && at + 1 < figures.size(); at = figures.find('\n', at))
        figures.replace(at, 1, "; ");
    if (!report.err.empty())
        std::cerr << "load: " << report.err << std::flush;
    std::cout << (report.exitCode == 0 ? "load: done; " + figures : std::string("load: failed\n")) << std::flush;
}

// The scheduled loads and the load socket, started once the settings are loaded.
void startLoadService(LoadService& loads) {
    if (!loads.socketError().empty())
        std::cerr << "pagetally-server: " << loads.socketError() << std::endl;
    auto watchError = loads.configure();
    if (!watchError.empty())
        std::cout << "load: " << watchError << "\n";
}

int runHeadless(ServerCore& core) {
    // Block the stop signals first, so that every thread started later inherits the mask and the main thread
    // alone takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    StartupView view;
    runReported([&] { core.runStartup(view); });
    runReported([&] { core.loadSettings(); });
    if (auto* service = core.ftpService()) {
        auto status = service->status();
        for (const auto& address : status.addresses)
            std::cout << "ftp: listening on " << address << "\n";
        if (!status.running)
            std::cout << status.text() << "\n";
    }
    LoadService loads(
        core, [&core](std::stop_token) { return core.loadWhenFree(); }, printScheduledLoad);
    startLoadService(loads);
    std::cout << "pagetally server " << kVersion << " running in " << core.programFolder().string() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    core.ftp().stop();
    return 0;
}

// One load without a window: the figures on standard output, every message of the load on standard error.
int printReport(const LoadReport& report) {
    std::cerr << report.err << std::flush;
    std::cout << report.out << std::flush;
    return report.exitCode;
}

int runLoad(ServerCore& core) {
    StartupView view;
    try {
        core.runStartup(view);
        core.loadSettings();
    } catch (const std::exception& e) {
        std::cerr << "pagetally-server: " << e.what() << std::endl;
        return 1;
    }
    return printReport(core.loadWhenFree());
}

// --load while another program holds the folder: that program runs the load and answers with its report.
// Nothing when no program answers on the folder's socket.
std::optional<int> loadThroughRunningProgram(const std::filesystem::path& home) {
    try {
        if (auto report = requestLoad(home))
            return printReport(*report);
    } catch (const std::exception& e) {
        std::cerr << "pagetally-server: " << e.what() << std::endl;
        return 1;
    }
    return std::nullopt;
}

// --stats: the period's table from the history, as the statistics window shows it.
int runStats(const std::filesystem::path& home, const CommandLine& cl) {
    try {
        history::HistoryStore store(history::HistoryStore::fileIn(home));
        const history::Period period{*history::parseIsoDay(cl.statsFrom), *history::parseIsoDay(cl.statsTo)};
        std::cout << history::statisticsText(
            history::queryStatistics(store, period, *history::groupingFromName(cl.statsBy)));
        std::cout.flush();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "pagetally-server: " << e.what() << std::endl;
        return 1;
    }
}

// Whether Qt can open a window: the platforms that draw on a screen (xcb, wayland, the default) need a display
// server to connect to, and Qt aborts without one; the others (offscreen, vnc, linuxfb, eglfs) need none.
bool displayAvailable() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string_view p = platform ? platform : "";
    if (p.empty() || p.starts_with("xcb") || p.starts_with("wayland"))
        return set("DISPLAY") || set("WAYLAND_DISPLAY");
    return true;
}

int runWindow(ServerCore& core) {
    ui::MainWindow window(core);
    window.formCreate();
    // Created once, after the main window; its creation loads both settings files.
    ui::SettingsWindow settings(core.settings(), &window);
    // Created once, after the settings window; only hidden when closed.
    ui::AboutBox about(core.vendorUrl(), &window);
    window.setShowAbout([&about] { about.exec(); });
    LoadService loads(core, ui::guiThreadRunner(&window, [&window] { return window.loadOnRequest(); }));
    startLoadService(loads);
    window.setShowSettings([&settings, &loads] {
        settings.exec();
        loads.configure(); // the interval and the data folder as saved (or as typed, for the folder)
    });
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return QApplication::exec();
}

} // namespace

int runProgram(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto cl = CommandLine::parse(args);
    if (!cl.error.empty()) {
        std::cerr << "pagetally-server: " << cl.error << "\n" << CommandLine::usage();
        return 2;
    }
    if (cl.mode == CommandLine::Mode::Help) {
        std::cout << CommandLine::usage();
        return 0;
    }
    if (cl.mode == CommandLine::Mode::Version) {
        std::cout << "pagetally server " << kVersion << std::endl;
        return 0;
    }

    if (cl.mode == CommandLine::Mode::Window && !displayAvailable()) {
        std::cerr << CommandLine::kNoDisplay << std::endl;
        return 1;
    }
    std::unique_ptr<QApplication> app;
    if (cl.mode == CommandLine::Mode::Window) {
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("pagetally server"));
        QApplication::setFont(ui::windowFont()); // message boxes too
        ui::installRussianTranslation();
    }
    auto fail = [&](const std::string& message) {
        if (app)
            ui::MessageBox::show(nullptr, QString::fromStdString(message));
        std::cerr << "pagetally-server: " << message << std::endl;
        return 1;
    };

    std::filesystem::path home;
    try {
        home = resolveProgramFolder(cl.home, runningExecutable(argv[0]));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // The statistics only read the history, which a running program may go on appending to meanwhile.
    if (cl.mode == CommandLine::Mode::Stats)
        return runStats(home, cl);
    InstanceLock lock(home);
    if (!lock.acquired()) {
        if (cl.mode == CommandLine::Mode::Load)
            if (auto exitCode = loadThroughRunningProgram(home))
                return *exitCode;
        return fail(alreadyRunningMessage(home));
    }

    switch (cl.mode) {
    case CommandLine::Mode::Headless: {
        ServerCore core(home);
        return runHeadless(core);
    }
    case CommandLine::Mode::Load: {
        // One load serves no FTP: the settings are read as the settings window reads them, nothing more.
        ServerCore core(home, ServerCore::Ftp::Off);
        return runLoad(core);
    }
    case CommandLine::Mode::Export:
    case CommandLine::Mode::ExportJournal: {
        ServerCore core(home, ServerCore::Ftp::Off);
        return runExportCommand(core, cl, std::cerr);
    }
    default: {
        ServerCore core(home, ServerCore::Ftp::ServeInBackground); // the window never waits on the network
        return runWindow(core);
    }
    }
}

} // namespace pt
