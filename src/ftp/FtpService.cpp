#include "ftp/FtpService.h"

#include "common/Error.h"

namespace pt::ftp {

std::string FtpStatus::text() const {
    if (!running) {
        return reason.empty() ? "FTP не запущен" : "FTP не запущен: " + reason;
    }
    std::string where;
    if (!agentsAddress.empty()) {
        where = agentsAddress + ":" + std::to_string(port);
    } else {
        // No address given to the agents: the listening addresses are all there is to show.
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            where += (i ? ", " : "") + addresses[i];
        }
    }
    return "FTP: " + where + ", подключений: " + std::to_string(connections);
}

FtpService::FtpService(ServerLimits limits) : m_server(m_area, limits) {}

FtpService::~FtpService() {
    m_server.stop();
}

void FtpService::start(const FtpSettings& saved) {
    std::lock_guard lock(m_switchMutex);
    m_area.replaceSettings(saved);
    if (saved.maxPerAddress > 0) {
        m_server.setMaxConnectionsPerAddress(static_cast<std::size_t>(saved.maxPerAddress));
    }
    if (saved.login.empty() || saved.password.empty()) {
        m_server.stop();
        setReason(kEmptyAccountReason);
        return;
    }
    if (m_server.isRunning() && saved.port == m_runningPort) {
        return;
    }
    try {
        // A number that names no TCP port must not wrap round to another port.
        if (saved.port < 0 || saved.port > 65535) {
            throw Error("Invalid port number");
        }
        m_server.stop(); // a running server moves to the new port
        m_runningPort = -1;
        m_server.setPort(static_cast<std::uint16_t>(saved.port));
        m_server.start();
        m_runningPort = saved.port;
        setReason({});
    } catch (const Error& e) {
        setReason(e.what());
        throw;
    } catch (const std::exception& e) {
        // Callers show pt::Error texts; a socket library's own exception becomes one.
        setReason(e.what());
        throw Error(e.what());
    }
}

void FtpService::setReason(std::string reason) {
    std::lock_guard lock(m_reasonMutex);
    m_reason = std::move(reason);
}

void FtpService::stop() {
    std::lock_guard lock(m_switchMutex);
    m_server.stop();
    m_runningPort = -1;
    setReason({});
}

bool FtpService::isRunning() const {
    return m_server.isRunning();
}

std::uint16_t FtpService::boundPort() const {
    return m_server.boundPort();
}

FtpStatus FtpService::status() const {
    FtpStatus status;
    status.running = m_server.isRunning();
    if (status.running) {
        status.addresses = m_server.listeningAddresses();
        status.port = m_server.boundPort();
        status.connections = m_server.connectionCount();
    }
    status.agentsAddress = m_area.settings().agentsAddress;
    std::lock_guard lock(m_reasonMutex);
    if (!status.running) {
        status.reason = m_reason;
    }
    return status;
}

} // namespace pt::ftp
