#pragma once
// The built-in FTP server: listeners on every local address, a thread per control connection.

#include "common/LoginGuard.h"
#include "ftp/FileAreaHooks.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pt::ftp {

/// Limits that keep one client from starving the others. The defaults are the product's; tests shorten them.
struct ServerLimits {
    std::chrono::seconds idleTimeout{900};         // "421 Idle timeout, closing control connection."
    std::size_t maxConnections = 512;              // "421 Too many connections, try again later."
    std::chrono::seconds passiveAcceptTimeout{60}; // "425 Can't open data connection."
    std::chrono::seconds dataIdleTimeout{300};     // "426 Data connection closed abnormally."
    std::chrono::milliseconds failedPasswordDelay{1000};
    std::size_t maxCommandLine = 8192; // "500 Command line too long."
    int listenBacklog = 128;
    std::chrono::seconds loginTimeout{30}; // from connecting: "421 Login time-out, closing control connection."
    // Connections not logged in from one address (logged-in ones count against maxConnections only):
    // "421 Too many connections from your address, try again later."
    std::size_t maxConnectionsPerAddress = 64;
    // Refused passwords per address and server-wide (as the web view counts them): a blocked address, or a turn
    // past the login time, gets "421 Too many failed logins, try again later."
    LoginLimits login;
    // Lines that arrive during a transfer wait for its end; past either cap the connection is closed with
    // "421 Too many commands, closing control connection."
    std::size_t maxPendingLines = 100;
    std::size_t maxPendingBytes = 64 * 1024;
    std::size_t connectionStackBytes = 256 * 1024; // each connection thread's stack (a thousand cost 18 MB)
};

/// Accepts FTP clients on every local IPv4 and IPv6 address of one port and serves them through the hooks.
/// All members may be called from any thread.
class FtpServer {
public:
    explicit FtpServer(FileArea& area, ServerLimits limits = {});
    ~FtpServer(); // stops
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    /// The port of the next start (0: the system chooses one).
    void setPort(std::uint16_t port);
    /// The cap on connections not logged in from one address, at once and for the next starts.
    void setMaxConnectionsPerAddress(std::size_t cap);
    /// Binds and starts listening; does nothing while running. A failure raises pt::Error and leaves the
    /// server stopped ("Could not bind socket. Address and port are already in use." for a port in use).
    void start();
    /// Stops listening, ends every connection and waits for their threads; does nothing while stopped.
    void stop();
    bool isRunning() const;
    /// "0.0.0.0:2121", "[::]:2121": one per listening socket, with the real port.
    std::vector<std::string> listeningAddresses() const;
    /// The port really bound (the system's choice when the port was 0); 0 while stopped.
    std::uint16_t boundPort() const;
    /// Open control connections.
    std::size_t connectionCount() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace pt::ftp
