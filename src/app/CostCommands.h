#pragma once
// --department, --price and --report month: departments, prices and the monthly report from the command line,
// over the history file alone (the folder is not held), so they run beside a working program.

namespace pt {

struct CommandContext;

/// --department set|clear|list. 0 when done; 1 with the message on err otherwise.
int runDepartment(CommandContext& context);
/// --price set|clear|list; a price set or cleared applies from today.
int runPrice(CommandContext& context);
/// --report month YYYY-MM FILE.
int runReport(CommandContext& context);

} // namespace pt
