#pragma once
// The built-in FTP server as the program switches it: the data folder's file area and its server, on the port
// that system.ini names.

#include "ftp/FileArea.h"
#include "ftp/FtpServer.h"
#include "settings/FtpSwitch.h"
#include "settings/LiveSettings.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace pt::ftp {

/// What the window's status bar and the headless program show about the server.
struct FtpStatus {
    bool running = false;
    std::vector<std::string> addresses; ///< "0.0.0.0:2121", "[::]:2121" while running
    std::size_t connections = 0;        ///< open control connections
    std::string lastError;              ///< the text of the last failed start, until a start succeeds

    /// One line: "FTP: 0.0.0.0:2121, [::]:2121; connections: 2", "FTP: stopped" or "FTP: stopped (reason)".
    std::string text() const;
};

/// Owns the file area and the FTP server and starts them from the program folder's system.ini. All members may
/// be called from any thread.
class FtpService : public FtpSwitch {
public:
    FtpService(std::filesystem::path programFolder, LiveSettings& settings, ServerLimits limits = {});
    ~FtpService() override;

    /// Reads key port of section ftp_server of system.ini (0 when missing or not a number) and starts on it. A
    /// failure raises pt::Error with the reason, which status() keeps.
    void startFromSettings() override;
    void stop() override;
    bool isRunning() const override;

    FtpStatus status() const;
    /// The real port while running (the system's choice for port 0); 0 while stopped.
    std::uint16_t boundPort() const;

    LocalFileArea& fileArea() { return m_area; }

private:
    std::filesystem::path m_programFolder;
    LocalFileArea m_area;
    FtpServer m_server;
    mutable std::mutex m_mutex; // serialises start and stop and guards m_lastError
    std::string m_lastError;
};

} // namespace pt::ftp
