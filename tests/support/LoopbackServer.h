#pragma once
// A Python server on loopback for a test (FTP on pyftpdlib, or HTTP), stopped when the object goes.

#include "support/ChildProcess.h"

#include <map>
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

    /// An SMTP server (aiosmtpd) requiring STARTTLS (or, with implicitTls, TLS from the start) and AUTH with the
    /// account; it writes each message accepted to folder/NNNN.txt (see receivedRecords). Port 0: an ephemeral one.
    static LoopbackServer smtp(const std::string& folder, const std::string& cert, const std::string& key,
                               const std::string& user, const std::string& password, int port = 0,
                               bool implicitTls = false);
    /// An HTTP receiver of POSTs (post_receiver.py) writing each to folder/NNNN.txt (see receivedRecords) and answering
    /// status; with a token, it answers as the Bot API for that bot only.
    static LoopbackServer postReceiver(const std::string& folder, int port = 0, int status = 200,
                                       const std::string& token = {});

    int port() const { return m_port; }
    /// "http://127.0.0.1:PORT"
    std::string httpBase() const;

private:
    LoopbackServer(const std::string& script, const std::vector<std::string>& args);

    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
};

/// What smtp_server.py and post_receiver.py wrote to the folder: a record per message, in the order received,
/// each a map of its "name<TAB>value" lines (line feeds restored).
std::vector<std::map<std::string, std::string>> receivedRecords(const std::string& folder);

/// A self-signed certificate for localhost and 127.0.0.1 with its key, written by openssl into the folder as
/// cert.pem and key.pem.
void makeSelfSignedCertificate(const std::string& folder);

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
