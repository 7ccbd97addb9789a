#pragma once
// Slows password guessing per client address, across all of its connections (FTP logins, web logins).

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace pt {

/// Counts refused passwords per client address. An address that has had `maxFailures` refused within `window`
/// has its logins refused for `blockFor`. All members may be called from any thread.
class LoginGuard {
public:
    using Clock = std::chrono::steady_clock;

    /// `service` starts the log line of a block ("ftp", "web").
    LoginGuard(std::string service, std::size_t maxFailures, Clock::duration window, Clock::duration blockFor)
        : m_service(std::move(service)), m_maxFailures(maxFailures), m_window(window), m_blockFor(blockFor) {}

    /// True while logins from the address are refused.
    bool blocked(const std::string& address, Clock::time_point now = Clock::now());
    /// Counts a refused password. Returns the log line when this failure blocks the address, else "".
    std::string failed(const std::string& address, Clock::time_point now = Clock::now());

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
    std::mutex m_mutex;
    std::map<std::string, Record> m_records;
};

} // namespace pt
