/*
 * Keeps one Entry per control connection in a list guarded by m_mutex, together with the live
 * count and the count per address of connections not logged in. add() first joins finished
 * threads, then checks both limits, and starts a thread that runs the connection. When the
 * connection returns, that thread marks its entry finished and takes it out of the counts; the
 * next add() or stopAll() joins it.
 */
#include "ftp/ConnectionManager.h"

#include "ftp/ControlConnection.h"
#include "ftp/Reply.h"
#include "ftp/ReplyCodes.h"
#include "ftp/StopSignal.h"

namespace pt::ftp {

ConnectionManager::ConnectionManager(FileArea& area, const ServerLimits& limits, const StopSignal& stop)
    : m_area(area), m_limits(limits), m_stop(stop), m_maxPerAddress(limits.maxConnectionsPerAddress),
      m_loginGuard("ftp", limits.login) {}

ConnectionManager::~ConnectionManager() {
    stopAll();
}

void ConnectionManager::refuse(Socket& socket, std::string_view text) {
    // The wait is capped at one second because add() calls this with m_mutex held, so a refused
    // client that never reads cannot hold every other caller for long.
    const auto refusal = formatReply(reply::kServiceNotAvailable, text);
    socket.sendAll(refusal, m_stop, std::chrono::milliseconds(1000));
}

void ConnectionManager::leaveAddressCount(Entry& entry) {
    if (!entry.countedForAddress) {
        return;
    }
    // Cleared first, so the address count drops only once even though both logging in and ending
    // call this.
    entry.countedForAddress = false;
    const auto it = m_perAddress.find(entry.address);
    if (it != m_perAddress.end() && --it->second == 0) {
        m_perAddress.erase(it);
    }
}

void ConnectionManager::ended(Entry& entry) {
    --m_live;
    leaveAddressCount(entry);
}

void ConnectionManager::add(Socket socket) {
    reapFinished();
    const std::string address = socket.peerAddress().address;
    std::lock_guard lock(m_mutex);
    // When makeRoom() succeeds, a waiting connection has been told to give its place up. The
    // newcomer is admitted at once, and m_live counts the old one until its thread ends.
    if (m_live >= m_limits.maxConnections && !makeRoom()) {
        return refuse(socket, reply::kTooManyConnections);
    }
    const auto counted = m_perAddress.find(address);
    if (counted != m_perAddress.end() && counted->second >= m_maxPerAddress.load()) {
        return refuse(socket, reply::kTooManyFromAddress);
    }
    auto& entry = m_entries.emplace_back();
    // std::list never moves its elements, so this pointer stays valid for the callback and the
    // thread until the entry is spliced out and joined.
    auto* held = &entry;
    entry.connection = std::make_unique<ControlConnection>(std::move(socket), m_area, m_limits, m_stop, m_loginGuard);
    entry.connection->onLoggedIn([this, held] {
        std::lock_guard lock(m_mutex);
        leaveAddressCount(*held);
    });
    entry.address = address;
    ++m_live;
    ++m_perAddress[address];
    auto* connection = entry.connection.get();
    try {
        entry.thread = SmallThread(
            [this, connection, held] {
                try {
                    connection->run();
                } catch (...) {
                    // The connection ends; the server goes on.
                }
                // Setting finished under the lock tells reapFinished that the thread no longer
                // touches the entry and only has to return.
                std::lock_guard lock(m_mutex);
                held->finished = true;
                ended(*held);
            },
            m_limits.connectionStackBytes);
    } catch (...) {
        // No thread for it (out of memory or threads): the client hears why, the server goes on.
        connection->refuse(reply::kServiceClosing);
        // The entry was the last one emplaced and the lock is still held, so pop_back removes
        // exactly this one.
        ended(entry);
        m_entries.pop_back();
    }
}

// Example: with maxConnections at 10 there can be up to 20 entries, counting those still winding
// down, before newcomers are refused outright. Entries are tried oldest first, as add() appends
// them. giveUpPlace() refuses for a logged-in connection, so those are skipped.
bool ConnectionManager::makeRoom() {
    // A connection that gave its place up still counts until its thread ends, which takes no longer than
    // waking up; the threads in all stay bounded whatever the newcomers do.
    if (m_entries.size() >= 2 * m_limits.maxConnections) {
        return false;
    }
    for (auto& entry : m_entries) {
        if (!entry.finished && entry.connection->giveUpPlace()) {
            return true;
        }
    }
    return false;
}

void ConnectionManager::reapFinished() {
    std::list<Entry> done;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            auto next = std::next(it);
            if (it->finished) {
                // splice moves the list node itself, so no Entry is copied or moved and held
                // pointers stay valid.
                done.splice(done.end(), m_entries, it);
            }
            it = next;
        }
    }
    // Joining outside the lock: the finished threads only have to return.
    for (auto& entry : done) {
        entry.thread.join();
    }
}

void ConnectionManager::stopAll() {
    std::list<Entry> all;
    {
        std::lock_guard lock(m_mutex);
        // Only the swap happens under the lock. The threads take m_mutex as their last step, so
        // joining them while holding it would never return.
        all.swap(m_entries);
    }
    for (auto& entry : all) {
        entry.thread.join();
    }
}

std::size_t ConnectionManager::count() const {
    std::lock_guard lock(m_mutex);
    return m_live;
}

} // namespace pt::ftp
