#pragma once
// The program's modes without a window: the headless server and the one-shot commands (--load, --export, --stats,
// ...). pagetally-serverd runs nothing else; pagetally-server runs these too and adds the window.

#include "app/CommandLine.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <vector>

namespace pt {

class ServerCore;

/// Where a command writes, and how the headless server learns that it should stop.
struct CommandIo {
    std::ostream& out;
    std::ostream& err;
    /// The running program's own file: without --home the program folder is found beside it.
    std::filesystem::path executable;
    /// How --headless waits for its end once it serves; empty: until SIGINT or SIGTERM.
    std::function<void()> waitForStop = {};
};

/// What one mode is handed when it runs. Which of home and core are set depends on what the mode needs.
struct CommandContext {
    const CommandLine& commandLine;
    CommandIo& io;
    std::filesystem::path home; ///< the program folder (not for --help, --version)
    ServerCore* core = nullptr; ///< the started core objects, for modes that hold the folder
};

/// What a mode needs before it runs.
enum class CommandNeeds {
    Nothing, ///< --help, --version
    Folder,  ///< the program folder only: reads files a running program may go on writing (--stats)
    Store,   ///< the folder held by this process, the core objects without FTP (--load, --cartridge)
    Server,  ///< the folder held, the core objects serving FTP as the settings say (--headless)
};

/// One row of the modes' table: a new mode is a row here and its function in its own module.
struct CommandEntry {
    CommandLine::Mode mode;
    CommandNeeds needs;
    std::function<int(CommandContext&)> run;
};

/// Every mode but the window, in the order of the usage text.
const std::vector<CommandEntry>& commandTable();

/// Runs the command line's mode and returns the program's exit code, printing what the mode prints on io.out and
/// its messages on io.err. A command line not understood prints its error and the usage (exit code 2). The
/// window is not a command: without a mode this says so (the daemon has no window) and returns 2.
int runCommand(const CommandLine& commandLine, CommandIo io);

/// The daemon pagetally-serverd: the command line parsed and run by runCommand.
int runDaemon(int argc, char** argv);

} // namespace pt
