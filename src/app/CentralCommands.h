#pragma once
// The command-line modes of the central server: its status, and the organisation's statistics.

#include <iosfwd>

namespace pt {

struct CommandContext;

/// --central-status: whether the central server answers now and how many records wait for it.
int runCentralStatus(CommandContext& context);
/// --stats FROM TO --org [--by ...]: every office's table from the central database.
int runOrgStats(CommandContext& context);

} // namespace pt
