#include "app/ui/Program.h"

#include "app/CommandLine.h"
#include "app/Commands.h"
#include "app/LoadService.h"
#include "app/ProgramFolder.h"
#include "app/Startup.h"
#include "app/ui/AboutBox.h"
#include "app/ui/GuiThreadRunner.h"
#include "app/ui/MainWindow.h"
#include "common/ui/MessageBox.h"
#include "common/ui/Translation.h"
#include "common/ui/WindowFont.h"
#include "central/ui/CentralSettingsPanel.h"
#include "notify/ui/NotifyWindow.h"
#include "settings/ui/SettingsWindow.h"
#include "web/WebServer.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pt {
namespace {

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
    auto* central = new ui::CentralSettingsPanel(core.programFolder() / "system.ini");
    settings.addSection(central, [central] { central->save(); });
    core.startCentralSender();
    auto* centralStatus = new QLabel(&window);
    centralStatus->setObjectName("CentralStatus");
    centralStatus->setTextFormat(Qt::PlainText);
    window.statusBar()->addPermanentWidget(centralStatus);
    centralStatus->hide();
    auto* centralTimer = new QTimer(&window);
    QObject::connect(centralTimer, &QTimer::timeout, &window, [&core, centralStatus] {
        const QString line = QString::fromStdString(core.centralStatusLine());
        centralStatus->setText(line);
        centralStatus->setVisible(!line.isEmpty());
    });
    centralTimer->start(2000);
    // Created once, after the settings window; only hidden when closed.
    ui::AboutBox about(core.vendorUrl(), &window);
    ui::NotifyWindow notify(core.programFolder(), &settings);
    settings.addSection(ui::notifyButtonRow(notify), [] {});
    ui::showNotifyStatus(window, core.notifier());
    core.notifier().startSending();
    window.setShowAbout([&about] { about.exec(); });
    const auto web = web::startWebView(core.programFolder(), std::cout, std::cerr); // on threads of its own
    // The network printers are polled on the schedule's thread, before the load goes to the window's.
    LoadService loads(core,
                      pollingFirst(core, ui::guiThreadRunner(&window, [&window] { return window.loadOnRequest(); })));
    startLoadService(loads, std::cout, std::cerr);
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
    if (!cl.error.empty() || cl.mode != CommandLine::Mode::Window)
        return runCommand(cl, CommandIo{std::cout, std::cerr, runningExecutable(argv[0])});

    if (!displayAvailable()) {
        std::cerr << CommandLine::kNoDisplay << std::endl;
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pagetally server"));
    QApplication::setFont(ui::windowFont()); // message boxes too
    ui::installRussianTranslation();
    auto fail = [&](const std::string& message) {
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
    InstanceLock lock(home);
    if (!lock.acquired())
        return fail(alreadyRunningMessage(home));
    ServerCore core(home, ServerCore::Ftp::ServeInBackground); // the window never waits on the network
    return runWindow(core);
}

} // namespace pt
