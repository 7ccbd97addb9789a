#pragma once
// How start-up and the settings window start and stop the built-in FTP server, and the saved settings it works
// from.

#include <cstdint>
#include <string>

namespace pt {

/// The saved settings the built-in FTP server works from, taken whole at a settings load or save. Each
/// connection copies them at its login and keeps its copy until it logs out.
struct FtpSettings {
    std::string root;          ///< the data folder: the file area
    std::string login;         ///< the agents' account
    std::string password;      ///< (an empty login or password never logs in)
    std::int32_t port = 0;     ///< key port of section ftp_server of system.ini (0 when missing or not a number)
    std::string agentsAddress; ///< the server address the agents are given, for the status line
    // Bounds of section ftp_server of system.ini that keep agents from wearing the server down.
    std::int32_t maxPerAddress = 64; ///< key max_per_address: connections not logged in from one address
    std::int32_t maxFileKb = 1024;   ///< key max_file_kb: the largest stored file (a restart offset counts)
    std::int32_t minFreeMb = 200;    ///< key min_free_mb: uploads are refused below this free on the data disk

    bool operator==(const FtpSettings&) const = default;
};

/// Starts and stops the built-in FTP server. Stopping a stopped server does nothing.
class FtpSwitch {
public:
    virtual ~FtpSwitch() = default;
    /// Replaces the settings the server works from with the saved ones and starts it, or moves a running server
    /// to their port. With an empty login or password the server does not run, and its status says why. A
    /// start that cannot listen raises pt::Error with the reason.
    virtual void start(const FtpSettings& saved) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

/// The switch of a program built without an FTP server: it does nothing.
class NullFtpSwitch : public FtpSwitch {
public:
    void start(const FtpSettings&) override {}
    void stop() override {}
    bool isRunning() const override { return false; }
};

} // namespace pt
