/*
 * Guards the web view's login and its sessions. checkPassword asks the guard whether the address
 * is blocked and when its turn comes, waits for that turn unless stopping, then accepts through a
 * cached digest or the slow hash, and reports failures to the guard for logging. m_mutex guards
 * the hash, the cached digest and the session map. m_stopMutex with m_stopped lets setStopping cut
 * any wait short.
 */
#include "web/WebAccess.h"

#include "web/PasswordHash.h"

#include <algorithm>
#include <openssl/crypto.h>

namespace pt::web {

namespace {
using namespace std::chrono_literals;

bool sameText(const std::string& a, const std::string& b) {
    // Lengths are compared first because CRYPTO_memcmp needs two buffers of the same size.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
} // namespace

WebAccess::WebAccess(std::string passwordHash, std::function<void(const std::string&)> log, LoginLimits limits,
                     std::chrono::milliseconds longestWait, Wait wait)
    : m_hash(std::move(passwordHash)), m_guard("web", limits), m_log(std::move(log)), m_longestWait(longestWait),
      m_wait(std::move(wait)) {}

void WebAccess::setStopping(bool stopping) {
    {
        std::lock_guard lock(m_stopMutex);
        m_stopping = stopping;
    }
    m_stopped.notify_all();
}

bool WebAccess::waitUntil(Clock::time_point until) {
    if (m_wait)
        return m_wait(until);
    std::unique_lock lock(m_stopMutex);
    // The predicate turns true on stopping, so the answer is false when stopping ended the wait
    // and true when the time ran out.
    return !m_stopped.wait_until(lock, until, [this] { return m_stopping; });
}

void WebAccess::setPasswordHash(std::string passwordHash) {
    std::lock_guard lock(m_mutex);
    // The same hash keeps the sessions. A new hash drops the cached digest and every session, so
    // each browser must log in again.
    if (passwordHash == m_hash)
        return;
    m_hash = std::move(passwordHash);
    m_acceptedDigest.clear();
    m_sessions.clear();
}

WebAccess::Check WebAccess::checkPassword(const std::string& address, std::string_view password,
                                          Clock::time_point now) {
    if (m_guard.blocked(address, now))
        return Check::Blocked;
    // While passwords are being guessed server-wide, each check waits its turn on the worker that serves it.
    const auto turn = m_guard.checkTurn(now, now + m_longestWait);
    // No turn before the deadline now + m_longestWait, or stopping during the wait, answers Busy
    // without looking at the password.
    if (!turn || (*turn > now && !waitUntil(*turn)))
        return Check::Busy;
    std::string hash;
    {
        std::lock_guard lock(m_mutex);
        hash = m_hash;
        // The hash itself salts the quick digest, so a digest never outlives its password.
        if (!m_acceptedDigest.empty() && sameText(quickDigest(hash + '\n' + std::string(password)), m_acceptedDigest))
            return Check::Accepted;
    }
    // The slow PBKDF2 check runs outside the lock so other requests are not held up. An empty hash
    // accepts no password.
    if (!hash.empty() && passwordMatches(password, hash)) {
        std::lock_guard lock(m_mutex);
        // The digest is cached only if the hash was not replaced during the check; otherwise it
        // would belong to an old password.
        if (hash == m_hash)
            m_acceptedDigest = quickDigest(hash + '\n' + std::string(password));
        return Check::Accepted;
    }
    if (const std::string line = m_guard.failed(address, now); !line.empty() && m_log)
        m_log(line);
    return Check::Refused;
}

std::string WebAccess::openSession(Clock::time_point now) {
    std::string token = randomHex(32);
    std::lock_guard lock(m_mutex);
    std::erase_if(m_sessions, [now](const auto& s) { return s.second <= now; });
    // At the cap, the session with the earliest expiry makes room for the new one.
    if (m_sessions.size() >= kMaxSessions) {
        const auto first = std::min_element(m_sessions.begin(), m_sessions.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; });
        m_sessions.erase(first);
    }
    m_sessions[token] = now + kSessionLifetime;
    return token;
}

bool WebAccess::sessionValid(const std::string& token, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return false;
    // A session expiring exactly now already counts as expired, and it is removed here rather than
    // left for openSession to prune.
    if (it->second <= now) {
        m_sessions.erase(it);
        return false;
    }
    return true;
}

void WebAccess::closeSession(const std::string& token) {
    std::lock_guard lock(m_mutex);
    m_sessions.erase(token);
}

} // namespace pt::web
