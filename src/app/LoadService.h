#pragma once
// The loads that nobody starts by hand: scheduled ones, and those a second program asks for through the socket.

#include "app/Startup.h"
#include "service/LoadSocket.h"
#include "service/ScheduledLoads.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace pt {

/// Runs scheduled loads (system.ini [load] interval_minutes, and changed report files in the data folder) and
/// answers the program folder's load socket, both through one runner: the headless program runs the load on the
/// calling thread, the window hands it to its own thread. Every load the core runs restarts the interval.
class LoadService {
public:
    /// onScheduledReport hears each scheduled load that ran, on the schedule's thread. `minute` is how long a
    /// minute is (shorter in tests).
    LoadService(ServerCore& core, LoadRunner runner, std::function<void(const LoadReport&)> onScheduledReport = {},
                std::chrono::steady_clock::duration minute = std::chrono::minutes(1));
    ~LoadService();
    LoadService(const LoadService&) = delete;
    LoadService& operator=(const LoadService&) = delete;

    /// Takes the interval and the data folder from the settings as they are now: after start-up and after each
    /// save of the settings. Returns why the data folder cannot be watched, empty when it can (or need not be).
    std::string configure();

    /// Why the load socket could not be made; empty when it listens.
    const std::string& socketError() const { return m_socketError; }
    ScheduledLoads& schedule() { return *m_schedule; }

private:
    ServerCore& m_core;
    std::unique_ptr<ScheduledLoads> m_schedule;
    std::unique_ptr<LoadSocketServer> m_socket;
    std::string m_socketError;
};

/// Configures the loads after start-up, saying on err why the load socket could not be made and on out why the
/// data folder cannot be watched.
void startLoadService(LoadService& loads, std::ostream& out, std::ostream& err);

} // namespace pt
