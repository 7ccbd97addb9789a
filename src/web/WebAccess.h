#pragma once
// Who may read the web view: the password, the sessions it opens and the slowing of wrong guesses.

#include "common/LoginGuard.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace pt::web {

/// Checks passwords against the stored hash and keeps the sessions a right password opens. Wrong passwords are
/// counted per client address as FTP logins are: 10 within 10 minutes refuse the address's logins for 10
/// minutes. All members may be called from any thread.
class WebAccess {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kSessionLifetime = std::chrono::hours(12);
    static constexpr std::size_t kMaxSessions = 4096;

    enum class Check { Accepted, Refused, Blocked };

    /// `log` hears the line of each address that gets blocked.
    explicit WebAccess(std::string passwordHash, std::function<void(const std::string&)> log = {});

    /// A new stored hash: sessions opened with the old password end.
    void setPasswordHash(std::string passwordHash);

    /// The password given from a client address. A blocked address is refused before its password is looked at.
    Check checkPassword(const std::string& address, std::string_view password, Clock::time_point now = Clock::now());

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
    LoginGuard m_guard;
    std::function<void(const std::string&)> m_log;
};

} // namespace pt::web
