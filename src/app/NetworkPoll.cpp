// ServerCore's poll of the network printers, and the runner that polls before a load.

#include "app/Startup.h"

#include "snmp/NetworkPrinters.h"
#include "snmp/PollTarget.h"
#include "snmp/SnmpSettings.h"

#include <ctime>

namespace pt {

// The poll runs without the mutex; only storing its outcome is locked. A failed poll keeps the
// earlier readings and records its error, while a successful one also clears any earlier error,
// since error is then empty.
std::string ServerCore::pollNetworkPrinters(const std::atomic<bool>* stop) {
    std::vector<snmp::PrinterReading> readings;
    std::string error;
    try {
        readings = snmp::pollConfigured(m_home, static_cast<std::int64_t>(std::time(nullptr)), stop);
    } catch (const std::exception& e) {
        error = std::string("Сетевые принтеры не опрошены: ") + e.what();
    }
    std::lock_guard lock(m_pollMutex);
    if (error.empty())
        m_polled = std::move(readings);
    m_pollError = error;
    return error;
}

bool ServerCore::networkPollDue() {
    {
        std::lock_guard lock(m_pollMutex);
        // Once either readings or an error are stored, no further poll is due through this check.
        if (m_polled || !m_pollError.empty())
            return false;
    }
    try {
        return !snmp::expandList(snmp::SnmpSettings::fromSystemIni(m_home / "system.ini").printers).empty();
    } catch (const std::exception&) {
        return true; // the poll says what is wrong with the settings
    }
}

LoadRunner pollingFirst(ServerCore& core, LoadRunner runner) {
    return [&core, runner = std::move(runner)](std::stop_token stop) {
        // The poll runs on whichever thread runs the load, just before it.
        if (core.networkPollDue())
            core.pollNetworkPrinters();
        return runner(stop);
    };
}

} // namespace pt
