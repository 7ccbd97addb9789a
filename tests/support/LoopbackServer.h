#pragma once
// A Python server on loopback for a test (FTP on pyftpdlib, or HTTP), stopped when the object goes.

#include "support/ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace pt::test {

class LoopbackServer {
public:
    /// An FTP server serving root to one account.
    static LoopbackServer ftp(const std::string& root, const std::string& user, const std::string& password);
    /// The same FTP server, except that it takes QUIT and never answers it.
    static LoopbackServer ftpWithoutQuitReply(const std::string& root, const std::string& user,
                                              const std::string& password);
    /// An HTTP server serving root, with the paths of http_server.py.
    static LoopbackServer http(const std::string& root);

    int port() const { return m_port; }
    /// "http://127.0.0.1:PORT"
    std::string httpBase() const;

private:
    LoopbackServer(const std::string& script, const std::vector<std::string>& args);

    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
};

/// A loopback port on which nothing listens (bound, then closed).
int closedLoopbackPort();

/// A loopback socket that listens but never accepts, so a client connects (the kernel completes the handshake)
/// and then hears nothing. Closed when the object goes.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace pt::test
