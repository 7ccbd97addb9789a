#include "web/WebAccess.h"

#include "web/PasswordHash.h"

#include <algorithm>
#include <openssl/crypto.h>

namespace pt::web {

namespace {
using namespace std::chrono_literals;

bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
} // namespace

WebAccess::WebAccess(std::string passwordHash, std::function<void(const std::string&)> log)
    : m_hash(std::move(passwordHash)), m_guard("web", 10, 10min, 10min), m_log(std::move(log)) {}

void WebAccess::setPasswordHash(std::string passwordHash) {
    std::lock_guard lock(m_mutex);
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
    std::string hash;
    {
        std::lock_guard lock(m_mutex);
        hash = m_hash;
        // The hash itself salts the quick digest, so a digest never outlives its password.
        if (!m_acceptedDigest.empty() && sameText(quickDigest(hash + '\n' + std::string(password)), m_acceptedDigest))
            return Check::Accepted;
    }
    if (!hash.empty() && passwordMatches(password, hash)) {
        std::lock_guard lock(m_mutex);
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
