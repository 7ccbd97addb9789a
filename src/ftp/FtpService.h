#pragma once
// The built-in FTP server as the program switches it: the data folder's file area and its server, working from
// the saved settings.

#include "ftp/FileArea.h"
#include "ftp/FtpServer.h"
#include "settings/FtpSwitch.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pt::ftp {

/// What the window's status bar and the headless program show about the server.
struct FtpStatus {
    bool running = false;
    std::string agentsAddress;          ///< the server address the agents are given ("" when none is set)
    std::uint16_t port = 0;             ///< the port listened on while running
    std::vector<std::string> addresses; ///< "0.0.0.0:2121", "[::]:2121" while running
    std::size_t connections = 0;        ///< open control connections
    std::string reason;                 ///< why the server does not run, once a start has been refused or failed

    /// One line: "FTP: 192.0.2.2:2121, подключений: 2", "FTP не запущен" or "FTP не запущен: <reason>".
    std::string text() const;
};

/// The reason a server with an empty login or password does not start.
inline constexpr const char* kEmptyAccountReason = "не задан логин или пароль агентов";

/// How often a start refused because the port is taken is tried again.
inline constexpr std::chrono::seconds kBusyPortRetry{30};

/// Owns the file area and the FTP server and runs them from the saved settings. All members may be called from
/// any thread.
class FtpService : public FtpSwitch {
public:
    explicit FtpService(ServerLimits limits = {}, std::chrono::milliseconds busyPortRetry = kBusyPortRetry);
    ~FtpService() override;

    /// Takes the saved settings whole (logged-in sessions keep theirs) and starts on their port, or moves a
    /// running server to a new port. An empty login or password stops the server instead, with that reason in
    /// the status. A port outside 0..65535 or one that cannot be bound raises pt::Error, which status() keeps.
    /// A port taken by another program is tried again every `busyPortRetry` until it is free, or until the next
    /// start or stop; the status says so meanwhile.
    void start(const FtpSettings& saved) override;
    void stop() override;
    bool isRunning() const override;

    FtpStatus status() const;
    /// The real port while running (the system's choice for port 0); 0 while stopped.
    std::uint16_t boundPort() const;

    LocalFileArea& fileArea() { return m_area; }

    /// Where the service tells what happens later, on its own thread: a start on a port that has become free
    /// ("ftp: listening on 0.0.0.0:2121"). The headless program prints it; nothing is told without one.
    void setLog(std::function<void(const std::string&)> log);

private:
    LocalFileArea m_area;
    FtpServer m_server;
    void setReason(std::string reason);
    /// With m_switchMutex held: binds the port of the settings; false when the port is taken.
    void startOn(const FtpSettings& saved);
    void scheduleRetry(const FtpSettings& saved); // with m_switchMutex held
    void cancelRetry();                           // with m_switchMutex held
    void retryLoop(std::stop_token stop);
    void tell(const std::string& line);

    std::mutex m_switchMutex;         // serialises start and stop
    std::int32_t m_runningPort = -1;  // the saved port the running server was started on
    mutable std::mutex m_reasonMutex; // held only for a moment, so status() never waits on a start or stop
    std::string m_reason;

    const std::chrono::milliseconds m_retryInterval;
    std::mutex m_retryMutex; // guards the three below and m_log; taken after m_switchMutex, never before
    std::condition_variable_any m_retryWake;
    std::optional<FtpSettings> m_retrySettings; // a start waiting for its port to be free
    std::chrono::steady_clock::time_point m_retryAt;
    std::function<void(const std::string&)> m_log;
    std::jthread m_retryThread; // last: it ends before the members it uses
};

} // namespace pt::ftp
