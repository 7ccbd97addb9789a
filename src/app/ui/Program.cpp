#include "app/ui/Program.h"

#include "app/CommandLine.h"
#include "app/ProgramFolder.h"
#include "app/Startup.h"
#include "app/ui/MainWindow.h"
#include "common/ui/MessageBox.h"

#include <QApplication>
#include <csignal>
#include <iostream>
#include <pthread.h>

namespace pt {
namespace {

std::unique_ptr<FtpSwitch> makeFtpSwitch(const std::filesystem::path&, LiveSettings&) {
    return std::make_unique<NullFtpSwitch>();
}

// Start-up without a window; prints errors instead of showing them.
class ConsoleStartupView : public StartupView {};

int runHeadless(ServerCore& core) {
    // Block the stop signals first so that every thread the server starts inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ConsoleStartupView view;
    try {
        core.runStartup(view);
    } catch (const std::exception& e) {
        std::cerr << "pagetally-server: " << e.what() << std::endl;
    }
    std::cout << "pagetally server " << kVersion << " running in " << core.programFolder().string() << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    core.ftp().stop();
    return 0;
}

int runWindow(int argc, char** argv, ServerCore& core) {
    ui::MainWindow window(core);
    window.formCreate();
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

    std::unique_ptr<QApplication> app;
    if (cl.mode == CommandLine::Mode::Window) {
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("pagetally server"));
    }
    auto fail = [&](const std::string& message) {
        if (app)
            ui::MessageBox::show(nullptr, QString::fromStdString(message));
        std::cerr << "pagetally-server: " << message << std::endl;
        return 1;
    };

    std::filesystem::path home;
    try {
        home = resolveProgramFolder(cl.home, std::filesystem::path(argv[0]));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    InstanceLock lock(home);
    if (!lock.acquired())
        return fail(alreadyRunningMessage(home));

    LiveSettings* liveForFtp = nullptr;
    ServerCore core(home, nullptr);
    (void)liveForFtp;
    (void)makeFtpSwitch;
    switch (cl.mode) {
    case CommandLine::Mode::Headless:
        return runHeadless(core);
    case CommandLine::Mode::Load:
        return fail("--load is not available yet");
    default:
        return runWindow(argc, argv, core);
    }
}

} // namespace pt
