/*
 * Implements LoginGuard with one mutex over a map of per-address records and a queue of all
 * failures. failed() trims both queues to the window and starts a block when an address reaches
 * the limit. blocked() only compares against the block's end, and checkTurn() hands out spaced
 * turns while the server-wide count is over its bound.
 */
#include "common/LoginGuard.h"

#include <algorithm>

namespace pt {

namespace {
// Past this many addresses, records that no longer count are dropped, so that a flood of addresses cannot
// grow the map without end.
constexpr std::size_t kTidyAbove = 1024;
} // namespace

bool LoginGuard::blocked(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    const auto it = m_records.find(address);
    return it != m_records.end() && now < it->second.blockedUntil;
}

std::string LoginGuard::failed(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    // Tidying runs only on a failure and only past kTidyAbove addresses, so its scan of the whole
    // map stays rare.
    if (m_records.size() > kTidyAbove) {
        forgetOld(now);
    }
    Record& record = m_records[address];
    while (!record.failures.empty() && now - record.failures.front() >= m_window) {
        record.failures.pop_front();
    }
    record.failures.push_back(now);
    while (!m_allFailures.empty() && now - m_allFailures.front() >= m_window) {
        m_allFailures.pop_front();
    }
    m_allFailures.push_back(now);
    // A failure during a block is counted but neither extends nor restarts it; a new block clears
    // the address's queue, so the next block needs maxFailures fresh failures.
    if (record.failures.size() < m_maxFailures || now < record.blockedUntil) {
        return {};
    }
    record.failures.clear();
    record.blockedUntil = now + m_blockFor;
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(m_blockFor).count();
    return m_service + ": " + std::to_string(m_maxFailures) + " refused passwords from " + address +
           "; logins from this address are refused for " + std::to_string(minutes) + " min";
}

std::optional<LoginGuard::Clock::time_point> LoginGuard::checkTurn(Clock::time_point now, Clock::time_point latest) {
    std::lock_guard lock(m_mutex);
    while (!m_allFailures.empty() && now - m_allFailures.front() >= m_window) {
        m_allFailures.pop_front();
    }
    if (m_allFailures.size() <= m_maxServerWide) {
        return now;
    }
    // Turns start from the later of now and the last turn handed out, so waiting checks are spaced
    // slowInterval apart; with 1 s, three requests at the same moment get now, now+1 s and now+2
    // s.
    const Clock::time_point turn = std::max(now, m_nextTurn);
    if (turn > latest) {
        return std::nullopt;
    }
    m_nextTurn = turn + m_slowInterval;
    return turn;
}

void LoginGuard::forgetOld(Clock::time_point now) {
    for (auto it = m_records.begin(); it != m_records.end();) {
        auto& record = it->second;
        const bool failuresOld = record.failures.empty() || now - record.failures.back() >= m_window;
        // A record is dropped only when its newest failure has left the window and any block has
        // ended.
        it = failuresOld && now >= record.blockedUntil ? m_records.erase(it) : std::next(it);
    }
}

} // namespace pt
