#pragma once
// How start-up and the settings window start and stop the built-in FTP server.

#include <string>

namespace pt {

/// Starts and stops the built-in FTP server. Starting a running server, or stopping a stopped one, does
/// nothing. A start that cannot listen raises pt::Error with the reason.
class FtpSwitch {
public:
    virtual ~FtpSwitch() = default;
    /// Reads key port of section ftp_server of system.ini (0 when missing or not a number) and starts.
    virtual void startFromSettings() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

/// The switch of a program built without an FTP server: it does nothing.
class NullFtpSwitch : public FtpSwitch {
public:
    void startFromSettings() override {}
    void stop() override {}
    bool isRunning() const override { return false; }
};

} // namespace pt
