#pragma once
// Slows password guessing per client address, across all of its connections (FTP logins, web logins).

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace pt {

/// The bounds on password guessing, the same for every service that checks passwords (FTP, the web view).
struct LoginLimits {
    /// Refused passwords from one address within the window that refuse its logins for blockFor.
    std::size_t maxFailures = 10;
    std::chrono::seconds window{600};
    std::chrono::seconds blockFor{600};
    /// Past this many refused passwords from all addresses within the window, every password check of the
    /// service waits its turn, one per slowInterval.
    std::size_t maxServerWide = 100;
    std::chrono::milliseconds slowInterval{1000};
};

/// Counts refused passwords per client address and in all. An address that has had `maxFailures` refused within
/// `window` has its logins refused for `blockFor`. Once more than `maxServerWide` passwords from any addresses
/// have been refused within `window`, password checks are made one per `slowInterval` server-wide, so that many
/// addresses together cannot guess fast either. All members may be called from any thread.
class LoginGuard {
public:
    using Clock = std::chrono::steady_clock;

    /// `service` starts the log line of a block ("ftp", "web").
    LoginGuard(std::string service, std::size_t maxFailures, Clock::duration window, Clock::duration blockFor,
               std::size_t maxServerWide = 100, Clock::duration slowInterval = std::chrono::seconds(1))
        : m_service(std::move(service)), m_maxFailures(maxFailures), m_window(window), m_blockFor(blockFor),
          m_maxServerWide(maxServerWide), m_slowInterval(slowInterval) {}
    LoginGuard(std::string service, const LoginLimits& limits)
        : LoginGuard(std::move(service), limits.maxFailures, limits.window, limits.blockFor, limits.maxServerWide,
                     limits.slowInterval) {}

    /// True while logins from the address are refused.
    bool blocked(const std::string& address, Clock::time_point now = Clock::now());
    /// Counts a refused password. Returns the log line when this failure blocks the address, else "".
    std::string failed(const std::string& address, Clock::time_point now = Clock::now());
    /// When a password check asked for at `now` may be made: `now` itself normally; while checks are slowed, the
    /// next free turn, which this call takes. Nothing (and no turn taken) when that turn would come after `latest`.
    std::optional<Clock::time_point> checkTurn(Clock::time_point now, Clock::time_point latest);

private:
    struct Record {
        std::deque<Clock::time_point> failures; // within the window, oldest first
        Clock::time_point blockedUntil{};
    };
    void forgetOld(Clock::time_point now);

    const std::string m_service;
    const std::size_t m_maxFailures;
    const Clock::duration m_window;
    const Clock::duration m_blockFor;
    const std::size_t m_maxServerWide;
    const Clock::duration m_slowInterval;
    std::mutex m_mutex;
    std::map<std::string, Record> m_records;
    std::deque<Clock::time_point> m_allFailures; // from every address, within the window, oldest first
    Clock::time_point m_nextTurn{};              // the next free turn while checks are slowed
};

} // namespace pt
