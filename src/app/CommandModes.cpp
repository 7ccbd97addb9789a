#include "app/CommandModes.h"

#include "app/CentralCommands.h"
#include "app/Commands.h"
#include "app/ExportCommand.h"
#include "app/LoadService.h"
#include "app/Startup.h"
#include "ftp/FtpService.h"
#include "history/Statistics.h"
#include "history/Warnings.h"
#include "web/WebServer.h"

#include <csignal>
#include <cstddef>
#include <ostream>
#include <pthread.h>

namespace pt {
namespace {

// Runs a start-up step of the headless program: its error goes to err and the program goes on.
template <typename F> void runReported(std::ostream& err, F&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        err << kCommandPrefix << e.what() << std::endl;
    }
}

// Start-up without a window for a command that works on the store; false (reported) when it failed.
bool startForCommand(CommandContext& c) {
    StartupView view;
    try {
        c.core->runStartup(view);
        return true;
    } catch (const std::exception& e) {
        c.io.err << kCommandPrefix << e.what() << std::endl;
        return false;
    }
}

// One load's report: the figures on out, every message of the load on err.
int printReport(CommandIo& io, const LoadReport& report) {
    io.err << report.err << std::flush;
    io.out << report.out << std::flush;
    return report.exitCode;
}

} // namespace

int runHelp(CommandContext& c) {
    c.io.out << CommandLine::usage();
    return 0;
}

int runVersion(CommandContext& c) {
    c.io.out << "pagetally server " << kVersion << std::endl;
    return 0;
}

int runLoad(CommandContext& c) {
    StartupView view;
    try {
        c.core->runStartup(view);
        c.core->loadSettings();
    } catch (const std::exception& e) {
        c.io.err << kCommandPrefix << e.what() << std::endl;
        return 1;
    }
    const int exitCode = printReport(c.io, c.core->loadWhenFree());
    c.core->notifier().sendDue(); // what the load queued, before the exit
    return exitCode;
}

int runCartridge(CommandContext& c) {
    if (!startForCommand(c))
        return 1;
    const CommandLine& cl = c.commandLine;
    const auto id = PrinterId::parse(cl.printer);
    if (!id) {
        c.io.err << kCommandPrefix << "принтер указывается как \"КОМПЬЮТЕР\\ПРИНТЕР\", а не \"" << cl.printer << "\""
                 << std::endl;
        return 1;
    }
    try {
        CartridgeResult result = cl.cartridgeAction == CommandLine::CartridgeAction::Undo
                                     ? c.core->records().undoReplacement(*id)
                                     : c.core->records().replaceCartridge(*id);
        c.io.out << result.row[static_cast<std::size_t>(PrinterColumn::CartridgesReplaced)] << std::endl;
        if (!result.warning.empty())
            c.io.err << kCommandPrefix << result.warning << std::endl;
        return 0;
    } catch (const std::exception& e) {
        c.io.err << e.what() << std::endl;
        return 1;
    }
}

int runJournal(CommandContext& c) {
    c.core->setReadOnly(); // a reading command changes no file
    if (!startForCommand(c))
        return 1;
    try {
        for (const Row& record : c.core->records().journalRows()) {
            for (std::size_t i = 0; i < record.size(); ++i)
                c.io.out << (i ? "\t" : "") << record[i];
            c.io.out << "\n";
        }
        c.io.out.flush();
        return 0;
    } catch (const std::exception& e) {
        c.io.err << e.what() << std::endl;
        return 1;
    }
}

int runStats(CommandContext& c) {
    const CommandLine& cl = c.commandLine;
    if (cl.statsOrg)
        return runOrgStats(c);
    try {
        history::HistoryStore store(history::HistoryStore::fileIn(c.home));
        const history::Period period{*history::parseIsoDay(cl.statsFrom), *history::parseIsoDay(cl.statsTo)};
        c.io.out << history::statisticsText(
            history::queryStatistics(store, period, *history::groupingFromName(cl.statsBy)));
        c.io.out.flush();
        return 0;
    } catch (const std::exception& e) {
        c.io.err << kCommandPrefix << e.what() << std::endl;
        return 1;
    }
}

int runWarnings(CommandContext& c) {
    try {
        history::HistoryStore store(history::HistoryStore::fileIn(c.home));
        for (const history::PrinterWarning& w : history::WarningBook(store).current())
            c.io.out << w.line() << "\n";
        c.io.out.flush();
        return 0;
    } catch (const std::exception& e) {
        c.io.err << kCommandPrefix << e.what() << std::endl;
        return 1;
    }
}

int runExport(CommandContext& c) {
    c.core->setReadOnly(); // a reading command changes no file
    return runExportCommand(*c.core, c.commandLine, c.io.err);
}

int runRepairSideFile(CommandContext& c) {
    try {
        const std::filesystem::path kept = c.core->repairSideFile();
        c.io.out << "Файл " << c.core->store().sideFilePath().string() << " восстановлен из баз данных.";
        if (!kept.empty())
            c.io.out << " Прежний файл сохранён как " << kept.string() << ".";
        c.io.out << std::endl;
        return 0;
    } catch (const std::exception& e) {
        c.io.err << kCommandPrefix << e.what() << std::endl;
        return 1;
    }
}

int runHeadless(CommandContext& c) {
    CommandIo& io = c.io;
    ServerCore& core = *c.core;
    // Without a stop of the caller's, the stop signals are blocked first, so that every thread started later
    // inherits the mask and the main thread alone takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    if (!io.waitForStop)
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    StartupView view;
    if (auto* service = core.ftpService()) {
        // A start on a port that was taken and has become free is told as it happens.
        service->setLog([&io](const std::string& line) { io.out << line << std::endl; });
    }
    runReported(io.err, [&] { core.runStartup(view); });
    runReported(io.err, [&] { core.loadSettings(); });
    core.startCentralSender();
    if (auto* service = core.ftpService()) {
        auto status = service->status();
        for (const auto& address : status.addresses)
            io.out << "ftp: listening on " << address << "\n";
        if (!status.running)
            io.out << status.text() << "\n";
    }
    // A scheduled load in the log: the figures on one line, the messages on err.
    auto printScheduledLoad = [&io](const LoadReport& report) {
        std::string figures = report.out;
        for (auto at = figures.find('\n'); at != std::string::npos && at + 1 < figures.size();
             at = figures.find('\n', at))
            figures.replace(at, 1, "; ");
        if (!report.err.empty())
            io.err << "загрузка: " << report.err << std::flush;
        io.out << (report.exitCode == 0 ? "загрузка выполнена; " + figures : std::string("загрузка не удалась\n"))
               << std::flush;
    };
    const auto web = web::startWebView(core.programFolder(), io.out, io.err); // on threads of its own
    LoadService loads(
        core, [&core](std::stop_token) { return core.loadWhenFree(); }, printScheduledLoad);
    startLoadService(loads, io.out, io.err);
    // Notifications in the log: each change of a channel's state.
    core.notifier().setListener([&core, &io] { io.out << core.notifier().statusLine() << std::endl; });
    core.notifier().startSending();
    io.out << "pagetally server " << kVersion << " работает в папке " << core.programFolder().string() << std::endl;
    if (io.waitForStop) {
        io.waitForStop();
    } else {
        int signal = 0;
        sigwait(&stopSignals, &signal);
    }
    core.ftp().stop();
    if (auto* service = core.ftpService())
        service->setLog({});
    return 0;
}

} // namespace pt
