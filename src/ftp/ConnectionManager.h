#pragma once
// Owns the live control connections and their threads; ending them all is one call.

#include "ftp/FtpServer.h"
#include "ftp/SmallThread.h"
#include "ftp/Socket.h"

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace pt::ftp {

class ControlConnection;
class StopSignal;

/// Starts a thread per accepted control connection, refuses connections above the limit, and on stopAll()
/// wakes every connection through the stop signal and waits for its thread.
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

private:
    struct Entry {
        std::unique_ptr<ControlConnection> connection;
        SmallThread thread;
        bool finished = false;
    };

    void reapFinished();

    FileArea& m_area;
    const ServerLimits& m_limits;
    const StopSignal& m_stop;
    mutable std::mutex m_mutex;
    std::list<Entry> m_entries;
    std::size_t m_live = 0;
};

} // namespace pt::ftp
