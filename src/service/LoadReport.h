#pragma once
// What one load gave, as the command line shows it, and the function that runs a load for the schedule or for a
// second program.

#include <functional>
#include <stop_token>
#include <string>

namespace pt {

struct LoadReport {
    bool started = false; ///< false: a load or a record operation was running, so this one did not start
    int exitCode = 0;     ///< 0 when the load completed, 1 otherwise
    std::string out;      ///< what --load prints on standard output: the six figures, a line each
    std::string err;      ///< what it prints on standard error: the load's messages and the failure
};

/// Runs one load on the thread where loads belong and returns when it has ended; a load that cannot start at
/// once returns started == false. A runner that hands the load to another thread gives up when stop is asked.
using LoadRunner = std::function<LoadReport(std::stop_token stop)>;

} // namespace pt
