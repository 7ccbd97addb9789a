#include "ftp/FtpService.h"

#include "common/Error.h"
#include "settings/IniFile.h"

namespace pt::ftp {

std::string FtpStatus::text() const {
    if (!running) {
        return lastError.empty() ? "FTP: stopped" : "FTP: stopped (" + lastError + ")";
    }
    std::string out = "FTP: ";
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        out += (i ? ", " : "") + addresses[i];
    }
    return out + "; connections: " + std::to_string(connections);
}

FtpService::FtpService(std::filesystem::path programFolder, LiveSettings& settings, ServerLimits limits)
    : m_programFolder(std::move(programFolder)), m_area(settings), m_server(m_area, limits) {}

FtpService::~FtpService() {
    m_server.stop();
}

void FtpService::startFromSettings() {
    std::lock_guard lock(m_mutex);
    if (m_server.isRunning()) {
        return;
    }
    try {
        const std::int32_t port = IniFile(m_programFolder / "system.ini").readInteger("ftp_server", "port", 0);
        // A number that names no TCP port must not wrap round to another port.
        if (port < 0 || port > 65535) {
            throw Error("Invalid port number");
        }
        m_server.setPort(static_cast<std::uint16_t>(port));
        m_server.start();
        m_lastError.clear();
    } catch (const Error& e) {
        m_lastError = e.what();
        throw;
    } catch (const std::exception& e) {
        // Callers show pt::Error texts; a socket library's own exception becomes one.
        m_lastError = e.what();
        throw Error(m_lastError);
    }
}

void FtpService::stop() {
    std::lock_guard lock(m_mutex);
    m_server.stop();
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
        status.connections = m_server.connectionCount();
    }
    std::lock_guard lock(m_mutex);
    status.lastError = m_lastError;
    return status;
}

} // namespace pt::ftp
