#pragma once
// Who may read the web view: the password, the sessions it opens and the slowing of wrong guesses.

#include "common/LoginGuard.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace pt::web {

/// Checks passwords against the stored hash and keeps the sessions a right password opens. Wrong passwords are
/// counted as FTP logins count them (LoginGuard, LoginLimits): an address with too many refused within the window
/// has its logins refused for a while, and past the server-wide count every password check waits its turn. The
/// login form and HTTP Basic both check here. All members may be called from any thread.
class WebAccess {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kSessionLifetime = std::chrono::hours(12);
    static constexpr std::size_t kMaxSessions = 4096;
    /// The longest a request waits for its turn to have its password checked by default; a later turn refuses it.
    static constexpr std::chrono::milliseconds kLongestWait{5000};

    /// Blocked: the address is refused for a while. Busy: checks are slowed server-wide and this one's turn would
    /// come too late (or the server is stopping).
    enum class Check { Accepted, Refused, Blocked, Busy };

    /// Waits until the time given; false when the wait was cut short because the server stops.
    using Wait = std::function<bool(Clock::time_point)>;

    /// `log` hears the line of each address that gets blocked. `wait` (for tests) replaces the wait for a turn.
    explicit WebAccess(std::string passwordHash, std::function<void(const std::string&)> log = {},
                       LoginLimits limits = {}, std::chrono::milliseconds longestWait = kLongestWait, Wait wait = {});

    /// A new stored hash: sessions opened with the old password end.
    void setPasswordHash(std::string passwordHash);

    /// The password given from a client address. A blocked address is refused before its password is looked at;
    /// while checks are slowed server-wide, the check first waits for its turn (at most the longest wait).
    Check checkPassword(const std::string& address, std::string_view password, Clock::time_point now = Clock::now());
    /// Ends the waits for a turn (the server stops) or lets them happen again (it starts).
    void setStopping(bool stopping);

    /// A new session's token (64 hexadecimal characters), valid for kSessionLifetime. Past kMaxSessions the
    /// session that ends first makes room.
    std::string openSession(Clock::time_point now = Clock::now());
    bool sessionValid(const std::string& token, Clock::time_point now = Clock::now());
    void closeSession(const std::string& token);

private:
    std::mutex m_mutex;
    std::string m_hash;
    std::string m_acceptedDigest; // quickDigest(salted password) of the last accepted password, spares the slow hash
    std::map<std::string, Clock::time_point> m_sessions; // token -> end
    bool waitUntil(Clock::time_point until);

    LoginGuard m_guard;
    std::function<void(const std::string&)> m_log;
    std::chrono::milliseconds m_longestWait;
    Wait m_wait;
    std::mutex m_stopMutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
};

} // namespace pt::web
