#pragma once
// The web view's HTTP(S) server: the pages, the JSON API and the login, on threads of its own.

#include "common/LoginGuard.h"
#include "history/CalendarDay.h"
#include "web/WebSettings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace pt::web {

/// Bounds that keep a client from holding the server: a fixed pool of worker threads, the connections waiting
/// for one (beyond them the listener stops accepting), time-outs and the size of a request's body. A worker
/// serves one connection while it is kept alive, so the pool is sized for many browsers at once; the work itself
/// is bounded by the cores, and the threads cost little besides their stacks' address space.
struct WebLimits {
    std::size_t threads = 64;
    std::size_t waitingConnections = 256;
    std::chrono::seconds readTimeout{10};
    std::chrono::seconds writeTimeout{10};
    std::chrono::seconds keepAlive{3};
    std::size_t requestsPerConnection = 100;
    std::size_t maxBody = 8 * 1024;
    int backlog = 128; ///< connections the system holds before the listener accepts them
    LoginLimits login; ///< refused passwords, counted as the FTP server counts them
    /// While password checks are slowed server-wide, the longest a request waits for its turn (then 429).
    std::chrono::milliseconds longestCheckWait{5000};
};

/// Serves the read-only web view of one program folder. It reads the folder's files on connections of its own,
/// never through the window's objects, so it never waits for the window and the window never waits for it.
class WebServer {
public:
    using Log = std::function<void(const std::string&)>;

    WebServer(std::filesystem::path programFolder, WebSettings settings, Log log = {}, WebLimits limits = {},
              history::HistoryClock clock = history::HistoryClock::system());
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    /// Binds the address and port and serves on its own threads. Raises pt::Error with the reason when no
    /// password is set, the certificate or key cannot be used, or the port cannot be bound.
    void start();
    /// Ends every connection and waits for the threads. Stopping a stopped server does nothing.
    void stop();
    bool running() const;
    /// "ADDRESS:PORT" listened on ("0.0.0.0:8080", "[::]:8080"); empty while stopped.
    std::string listeningAddress() const;
    std::uint16_t port() const;
    bool https() const;
    /// A new stored password hash: takes effect at once and ends the sessions of the old password.
    void setPasswordHash(std::string hash);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

/// Starts the web view when system.ini [web] says active = true, and says so as the FTP server does:
/// "web: listening on ADDRESS:PORT" on `out`, or "web: не запущен: REASON" on `err`. Nothing when it is off.
std::unique_ptr<WebServer> startWebView(const std::filesystem::path& programFolder, std::ostream& out,
                                        std::ostream& err);

/// The start's refusal when no password is stored.
inline constexpr const char* kNoPassword =
    "не задан пароль веб-просмотра (задайте его: pagetally-server --web-password, пароль на стандартном вводе)";

} // namespace pt::web
