#pragma once
// The functions of the program's own command-line modes, each run through the modes' table (Commands.h).

namespace pt {

struct CommandContext;

int runHelp(CommandContext& context);     ///< --help: the usage text
int runVersion(CommandContext& context);  ///< --version: "pagetally server 1.11"
int runLoad(CommandContext& context);     ///< --load: one load; the six figures, the messages on err
int runCartridge(CommandContext& context); ///< --cartridge replace|undo "COMPUTER\PRINTER": the new count
int runJournal(CommandContext& context);  ///< --journal: the replacement journal, tab-separated
int runStats(CommandContext& context);    ///< --stats FROM TO [--by ...]: the period's table from the history
int runWarnings(CommandContext& context); ///< --warnings: the warnings the last load left
int runExport(CommandContext& context);   ///< --export, --export-journal: the table or the journal to a file
int runHeadless(CommandContext& context); ///< --headless: serves until stopped
/// --repair-side-file: bd.ini written again from the databases, the damaged one kept beside it
int runRepairSideFile(CommandContext& context);
int runWebPassword(CommandContext& context); ///< --web-password: standard input's password stored as its hash

/// "pagetally-server: " before a message of the command line.
inline constexpr const char* kCommandPrefix = "pagetally-server: ";

} // namespace pt
