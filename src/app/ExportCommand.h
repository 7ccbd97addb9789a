#pragma once
// --export and --export-journal: the printer table or the journal written with the window's builders.

#include <iosfwd>

namespace pt {

class ServerCore;
struct CommandLine;

/// Runs start-up (tables opened, no FTP), then writes the printer table in "№" order (Mode::Export) or the
/// journal (Mode::ExportJournal) to the command line's file in its format. 0 when written; 1 with the message on
/// err otherwise.
int runExportCommand(ServerCore& core, const CommandLine& commandLine, std::ostream& err);

} // namespace pt
