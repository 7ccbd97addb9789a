#pragma once
// The local socket in the program folder through which a second program asks the running one for a load.

#include "service/LoadReport.h"
#include "common/UniqueFd.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

namespace pt {

/// The socket's file name in the program folder.
inline constexpr std::string_view kLoadSocketName = "pagetally-server.sock";

/// Listens on the program folder's socket and answers each "load" request with the report of one load run
/// through the runner. A load that cannot start at once is tried again until it starts or kLongestWait passes.
/// The socket file is made on construction (replacing one left by a program that ended without removing it: the
/// caller holds the program folder) and removed on destruction. Only the folder's owner may connect.
class LoadSocketServer {
public:
    static constexpr std::chrono::minutes kLongestWait{10};
    /// A client gets this long to send its request.
    static constexpr std::chrono::seconds kRequestTime{5};

    /// Raises pt::Error when the socket cannot be made.
    LoadSocketServer(const std::filesystem::path& programFolder, LoadRunner runner);
    ~LoadSocketServer();
    LoadSocketServer(const LoadSocketServer&) = delete;
    LoadSocketServer& operator=(const LoadSocketServer&) = delete;

private:
    void run(std::stop_token stop);
    void serve(int client, std::stop_token stop);
    LoadReport runWaiting(std::stop_token stop);

    std::filesystem::path m_path;
    LoadRunner m_runner;
    UniqueFd m_folder; // the program folder, for socket paths longer than a socket address holds
    UniqueFd m_listen;
    UniqueFd m_wake;
    std::jthread m_thread;
};

/// The report of one load run by the program listening on the folder's socket; nothing when no program listens
/// there. Raises pt::Error when the program does not answer within the limit or answers something else.
std::optional<LoadReport> requestLoad(const std::filesystem::path& programFolder,
                                      std::chrono::milliseconds limit = std::chrono::minutes(15));

} // namespace pt
