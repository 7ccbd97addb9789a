#include "app/Commands.h"

#include "app/CentralCommands.h"
#include "app/CommandModes.h"
#include "app/CostCommands.h"
#include "app/ProgramFolder.h"
#include "app/Startup.h"
#include "central/CentralPush.h"
#include "notify/NotifyCommand.h"
#include "service/LoadSocket.h"
#include "snmp/SnmpCommands.h"

#include <iostream>
#include <optional>

namespace pt {
namespace {

using Mode = CommandLine::Mode;

// --load while another program holds the folder: that program runs the load and answers with its report.
// Nothing when no program answers on the folder's socket.
std::optional<int> loadThroughRunningProgram(CommandContext& c) {
    try {
        if (auto report = requestLoad(c.home)) {
            c.io.err << report->err << std::flush;
            c.io.out << report->out << std::flush;
            return report->exitCode;
        }
    } catch (const std::exception& e) {
        c.io.err << kCommandPrefix << e.what() << std::endl;
        return 1;
    }
    return std::nullopt;
}

int runHolding(const CommandEntry& entry, CommandContext& c) {
    InstanceLock lock(c.home);
    if (!lock.acquired()) {
        if (entry.mode == Mode::Load)
            if (auto exitCode = loadThroughRunningProgram(c))
                return *exitCode;
        c.io.err << kCommandPrefix << alreadyRunningMessage(c.home) << std::endl;
        return 1;
    }
    // Only the headless server serves FTP; a command reads the settings as the settings window does, nothing more.
    ServerCore core(c.home, entry.needs == CommandNeeds::Server ? ServerCore::Ftp::Serve : ServerCore::Ftp::Off);
    c.core = &core;
    const int exitCode = entry.run(c);
    // What the command changed goes to the central server before the program ends.
    if (entry.needs == CommandNeeds::Store)
        core.pushCentralBeforeExit(c.io.err);
    c.core = nullptr;
    return exitCode;
}

} // namespace

const std::vector<CommandEntry>& commandTable() {
    static const std::vector<CommandEntry> table = {
        {Mode::Headless, CommandNeeds::Server, runHeadless},
        {Mode::Load, CommandNeeds::Store, runLoad},
        {Mode::Export, CommandNeeds::Store, runExport},
        {Mode::ExportJournal, CommandNeeds::Store, runExport},
        {Mode::Stats, CommandNeeds::Folder, runStats},
        {Mode::Cartridge, CommandNeeds::Store, runCartridge},
        {Mode::Journal, CommandNeeds::Store, runJournal},
        {Mode::Warnings, CommandNeeds::Folder, runWarnings},
        {Mode::NotifyStatus, CommandNeeds::Folder,
         [](CommandContext& c) { return notify::printNotifyStatus(c.home, c.io.out, c.io.err); }},
        {Mode::NotifyTest, CommandNeeds::Folder,
         [](CommandContext& c) {
             return notify::sendNotifyTest(c.home, c.commandLine.notifyChannel, c.io.out, c.io.err);
         }},
        {Mode::RepairSideFile, CommandNeeds::Store, runRepairSideFile},
        // Departments, prices and the monthly report work on the history file alone, beside a running program.
        {Mode::Department, CommandNeeds::Folder, runDepartment},
        {Mode::Price, CommandNeeds::Folder, runPrice},
        {Mode::Report, CommandNeeds::Folder, runReport},
        // The network printers' modes read system.ini and write only the readings file, as a running program may.
        {Mode::SnmpPoll, CommandNeeds::Folder,
         [](CommandContext& c) { return snmp::runSnmpPoll(c.home, c.io.out, c.io.err); }},
        {Mode::SnmpDiscover, CommandNeeds::Folder,
         [](CommandContext& c) {
             return snmp::runSnmpDiscover(c.home, c.commandLine.snmpRange, c.commandLine.snmpAdd, c.io.out, c.io.err);
         }},
        {Mode::CentralStatus, CommandNeeds::Folder, runCentralStatus},
        {Mode::WebPassword, CommandNeeds::Folder, runWebPassword},
        {Mode::Help, CommandNeeds::Nothing, runHelp},
        {Mode::Version, CommandNeeds::Nothing, runVersion},
    };
    return table;
}

int runCommand(const CommandLine& commandLine, CommandIo io) {
    if (!commandLine.error.empty()) {
        io.err << kCommandPrefix << commandLine.error << "\n" << CommandLine::usage();
        return 2;
    }
    const CommandEntry* entry = nullptr;
    for (const CommandEntry& e : commandTable())
        if (e.mode == commandLine.mode)
            entry = &e;
    if (!entry) {
        io.err << CommandLine::kNoWindow << "\n" << CommandLine::usage();
        return 2;
    }
    CommandContext context{commandLine, io, {}, nullptr};
    if (entry->needs == CommandNeeds::Nothing)
        return entry->run(context);
    try {
        context.home = resolveProgramFolder(commandLine.home, io.executable);
    } catch (const std::exception& e) {
        io.err << kCommandPrefix << e.what() << std::endl;
        return 1;
    }
    // The folder's modes only read files that a running program may go on appending to meanwhile.
    if (entry->needs == CommandNeeds::Folder) {
        const int exitCode = entry->run(context);
        // A computer moved to another department moves in the organisation's statistics too; a price is sent too.
        if ((entry->mode == Mode::Department || entry->mode == Mode::Price) && commandLine.action != "list")
            central::pushBeforeExit(context.home, io.err);
        return exitCode;
    }
    return runHolding(*entry, context);
}

int runDaemon(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return runCommand(CommandLine::parse(args), CommandIo{std::cout, std::cerr, runningExecutable(argv[0])});
}

} // namespace pt
