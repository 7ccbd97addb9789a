#pragma once
// Real FTP clients (curl, lftp, Python's ftplib) run as child processes for the end-to-end tests.

#include <chrono>
#include <string>
#include <vector>

namespace pt::test {

/// What a finished child process left.
struct ProcessResult {
    int exitCode = -1;     ///< -1 when it was killed by a signal or ran out of time
    bool timedOut = false; ///< killed after the time limit
    std::string out;       ///< standard output
    std::string err;       ///< standard error
};

/// Runs argv[0] (looked up on PATH) with the arguments and waits at most `limit`; a child still running then is
/// killed. Standard input is empty.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds limit = std::chrono::seconds(30));

/// True when a socket can listen on ::1.
bool ipv6LoopbackWorks();

/// The scripted ftplib client of tests/support.
std::string ftpProbeScript();

/// The Python interpreter for the probe: the system one, so that the tests do not depend on a user's set-up.
std::string python();

} // namespace pt::test
