#pragma once
// --department, --price and --report month: departments, prices and the monthly report from the command line,
// over the history file alone (no start-up, no lock), so they run beside a working program.

#include <filesystem>
#include <iosfwd>

namespace pt {

struct CommandLine;

/// --department set|clear|list. 0 when done; 1 with the message on err otherwise.
int runDepartmentCommand(const std::filesystem::path& home, const CommandLine& commandLine, std::ostream& out,
                         std::ostream& err);
/// --price set|clear|list; a price set or cleared applies from today.
int runPriceCommand(const std::filesystem::path& home, const CommandLine& commandLine, std::ostream& out,
                    std::ostream& err);
/// --report month YYYY-MM FILE.
int runReportCommand(const std::filesystem::path& home, const CommandLine& commandLine, std::ostream& err);

} // namespace pt
