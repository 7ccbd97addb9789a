#pragma once
// Owns the live control connections and their threads; ending them all is one call.

#include "common/LoginGuard.h"
#include "ftp/FtpServer.h"
#include "ftp/SmallThread.h"
#include "ftp/Socket.h"

#include <atomic>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pt::ftp {

class ControlConnection;
class StopSignal;

/// Starts a thread per accepted control connection, refuses connections above the limits (in all, and per
/// client address), and on stopAll() wakes every connection through the stop signal and waits for its thread.
/// When every place is taken, a newcomer takes the place of the oldest connection that has not logged in, so
/// that connections that never log in cannot shut agents out; logged-in connections keep their places.
/// The cap per address counts the live connections of that address that have not logged in, exactly: a
/// connection leaves the count when it logs in or ends. Logged-in sessions count against the limit in all
/// only, so that a whole office behind one address is served.
class ConnectionManager {
public:
    ConnectionManager(FileArea& area, const ServerLimits& limits, const StopSignal& stop);
    ~ConnectionManager(); // stopAll()
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    /// Serves the accepted socket on a thread of its own, or answers 421 and closes it above the limit.
    void add(Socket socket);
    /// Waits for every connection thread; the stop signal must be raised first.
    void stopAll();
    std::size_t count() const;
    /// The cap on connections not logged in from one address; takes effect for the next newcomer.
    void setMaxPerAddress(std::size_t cap) { m_maxPerAddress.store(cap); }

private:
    struct Entry {
        std::unique_ptr<ControlConnection> connection;
        SmallThread thread;
        std::string address; // the client's address
        bool finished = false;
        bool countedForAddress = true; // not logged in yet: counts against the cap per address
    };

    void reapFinished();
    /// At the limit: the oldest connection that has not logged in gives its place up (with m_mutex held).
    bool makeRoom();
    void refuse(Socket& socket, std::string_view text);
    void ended(Entry& entry);             // with m_mutex held
    void leaveAddressCount(Entry& entry); // with m_mutex held

    FileArea& m_area;
    const ServerLimits& m_limits;
    const StopSignal& m_stop;
    mutable std::mutex m_mutex;
    std::list<Entry> m_entries;
    std::size_t m_live = 0;
    std::map<std::string, std::size_t> m_perAddress; // live connections not logged in, per client address
    std::atomic<std::size_t> m_maxPerAddress;
    LoginGuard m_loginGuard;
};

} // namespace pt::ftp
