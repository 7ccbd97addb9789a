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
#include "history/Warnings.h"
#include "service/LoadSocket.h"
#include "settings/ui/SettingsWindow.h"
#include "web/WebServer.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
        std::cerr << "загрузка: " << report.err << std::flush;
    std::cout << (report.exitCode == 0 ? "загрузка выполнена; " + figures : std::string("загрузка не удалась\n"))
              << std::flush;
}

// The scheduled loads and the load socket, started once the settings are loaded.
void startLoadService(LoadService& loads) {
    if (!loads.socketError().empty())
        std::cerr << "pagetally-server: " << loads.socketError() << std::endl;
    auto watchError = loads.configure();
    if (!watchError.empty())
        std::cout << "загрузка: " << watchError << "\n";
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
    const auto web = web::startWebView(core.programFolder(), std::cout, std::cerr);
    LoadService loads(
        core, [&core](std::stop_token) { return core.loadWhenFree(); }, printScheduledLoad);
    startLoadService(loads);
    std::cout << "pagetally server " << kVersion << " работает в папке " << core.programFolder().string() << std::endl;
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

// Start-up without a window for a command that works on the store; false (reported) when it failed.
bool startForCommand(ServerCore& core) {
    StartupView view;
    try {
        core.runStartup(view);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "pagetally-server: " << e.what() << std::endl;
        return false;
    }
}

// --cartridge replace|undo "COMPUTER\PRINTER": what the window's two buttons do, for that printer.
int runCartridge(ServerCore& core, const CommandLine& cl) {
    if (!startForCommand(core))
        return 1;
    const auto id = PrinterId::parse(cl.printer);
    if (!id) {
        std::cerr << "pagetally-server: принтер указывается как \"КОМПЬЮТЕР\\ПРИНТЕР\", а не \"" << cl.printer << "\""
                  << std::endl;
        return 1;
    }
    try {
        CartridgeResult result = cl.cartridgeAction == CommandLine::CartridgeAction::Undo
                                     ? core.records().undoReplacement(*id)
                                     : core.records().replaceCartridge(*id);
        std::cout << result.row[static_cast<std::size_t>(PrinterColumn::CartridgCaunt)] << std::endl;
        if (!result.warning.empty())
            std::cerr << "pagetally-server: " << result.warning << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

// --journal: the replacement journal, tab-separated, in "№" order.
int runJournal(ServerCore& core) {
    if (!startForCommand(core))
        return 1;
    try {
        for (const Row& record : core.records().journalRows()) {
            for (std::size_t i = 0; i < record.size(); ++i)
                std::cout << (i ? "\t" : "") << record[i];
            std::cout << "\n";
        }
        std::cout.flush();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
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

// Whether an X display answers. A local one (":N" or ":N.S") listens on the socket /tmp/.X11-unix/XN, in the file
// system or in Linux's abstract namespace; a display named any other way (on another host) is taken to answer.
bool x11DisplayAnswers(std::string_view display) {
    if (display.empty())
        return false;
    if (display.front() != ':')
        return true;
    const std::string_view number =
        display.substr(1, display.find('.') == std::string_view::npos ? std::string_view::npos : display.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
        return true;
    const std::string path = "/tmp/.X11-unix/X" + std::string(number);
    for (const std::size_t at : {std::size_t{1}, std::size_t{0}}) { // abstract first, then the file
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (at + path.size() >= sizeof address.sun_path)
            return true;
        std::memcpy(address.sun_path + at, path.data(), path.size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return true;
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size());
        const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        ::close(fd);
        if (answered)
            return true;
    }
    return false;
}

// --warnings: the warnings the last load left, without loading.
int runWarnings(const std::filesystem::path& home) {
    try {
        history::HistoryStore store(history::HistoryStore::fileIn(home));
        for (const history::PrinterWarning& w : history::WarningBook(store).current())
            std::cout << w.line() << "\n";
        std::cout.flush();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "pagetally-server: " << e.what() << std::endl;
        return 1;
    }
}

// --web-password: the password from standard input, stored in system.ini as its salted hash only.
int runWebPassword(const std::filesystem::path& home) {
    try {
        web::storePassword(home, web::passwordFromInput(std::cin));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "pagetally-server: " << e.what() << std::endl;
        return 1;
    }
}

// Whether Qt can open a window: the platforms that draw on a screen (xcb, wayland, the default) need a display
// server to connect to, and Qt aborts without one; the others (offscreen, vnc, linuxfb, eglfs) need none.
bool displayAvailable() {
    auto value = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string_view(v ? v : "");
    };
    const std::string_view platform = value("QT_QPA_PLATFORM");
    const bool wayland = !value("WAYLAND_DISPLAY").empty();
    if (platform.starts_with("xcb"))
        return x11DisplayAnswers(value("DISPLAY"));
    if (platform.starts_with("wayland") && platform.find("xcb") == std::string_view::npos)
        return wayland;
    if (platform.empty() || platform.starts_with("wayland"))
        return wayland || x11DisplayAnswers(value("DISPLAY"));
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
    const auto web = web::startWebView(core.programFolder(), std::cout, std::cerr); // on threads of its own
    LoadService loads(core, ui::guiThreadRunner(&window, [&window] { return window.loadOnRequest(); }));
    startLoadService(loads);
    window.setShowSettings([&settings, &loads] {
        settings.exec();
        loads.configure(); // the interval and the data folder as saved (or as typed, for the folder)
    });
    // The window's frame is known only once the window manager has framed the shown window: fit it again then.
    const QRect available = window.screen() ? window.screen()->availableGeometry() : QRect();
    if (available.isValid())
        window.fitInto(available);
    window.show();
    if (available.isValid())
        QTimer::singleShot(0, &window, [&window, available] {
            if (!available.contains(window.frameGeometry()))
                window.fitInto(available);
        });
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
    if (cl.mode == CommandLine::Mode::Warnings)
        return runWarnings(home);
    if (cl.mode == CommandLine::Mode::WebPassword)
        return runWebPassword(home);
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
    case CommandLine::Mode::Cartridge: {
        ServerCore core(home, ServerCore::Ftp::Off);
        return runCartridge(core, cl);
    }
    case CommandLine::Mode::Journal: {
        ServerCore core(home, ServerCore::Ftp::Off);
        return runJournal(core);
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
