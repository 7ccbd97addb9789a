#include "ftp/FtpService.h"

#include "common/Error.h"
#include "ftp/ReplyCodes.h"

#include <utility>

#include <csignal>
#include <pthread.h>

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

namespace {

std::string busyPortReason(std::int32_t port, std::chrono::milliseconds retry) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(retry).count();
    return std::string(reply::kBindFailed) + " Порт " + std::to_string(port) +
           " занят другой программой, новая попытка каждые " + std::to_string(seconds > 0 ? seconds : 1) + " с.";
}

} // namespace

FtpService::FtpService(ServerLimits limits, std::chrono::milliseconds busyPortRetry)
    : m_server(m_area, limits), m_retryInterval(busyPortRetry) {
    // The retry thread takes no signal: a program that waits for SIGTERM on one thread of its own (the headless
    // one) must not have it delivered here, whenever the service was made.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    m_retryThread = std::jthread([this](std::stop_token stop) { retryLoop(stop); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

FtpService::~FtpService() {
    m_retryThread.request_stop();
    m_retryThread.join();
    m_server.stop();
}

void FtpService::setLog(std::function<void(const std::string&)> log) {
    std::lock_guard lock(m_retryMutex);
    m_log = std::move(log);
}

void FtpService::tell(const std::string& line) {
    std::lock_guard lock(m_retryMutex);
    if (m_log) {
        m_log(line);
    }
}

void FtpService::scheduleRetry(const FtpSettings& saved) {
    std::lock_guard lock(m_retryMutex);
    m_retrySettings = saved;
    m_retryAt = std::chrono::steady_clock::now() + m_retryInterval;
    m_retryWake.notify_all();
}

void FtpService::cancelRetry() {
    std::lock_guard lock(m_retryMutex);
    m_retrySettings.reset();
}

void FtpService::retryLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(m_retryMutex);
            if (!m_retrySettings) {
                m_retryWake.wait(lock, stop, [this] { return m_retrySettings.has_value(); });
                continue;
            }
            const auto at = m_retryAt;
            if (m_retryWake.wait_until(lock, stop, at, [this, at] { return !m_retrySettings || m_retryAt != at; })) {
                continue; // cancelled or scheduled anew
            }
            if (stop.stop_requested()) {
                return;
            }
        }
        std::lock_guard switchLock(m_switchMutex);
        std::optional<FtpSettings> saved;
        {
            std::lock_guard lock(m_retryMutex);
            saved = std::exchange(m_retrySettings, std::nullopt); // a start or stop meanwhile has taken it
        }
        if (!saved) {
            continue;
        }
        try {
            startOn(*saved);
            for (const auto& address : m_server.listeningAddresses()) {
                tell("ftp: listening on " + address);
            }
        } catch (const std::exception&) {
            // Still taken: startOn has kept the reason and scheduled the next try.
        }
    }
}

void FtpService::start(const FtpSettings& saved) {
    std::lock_guard lock(m_switchMutex);
    m_area.replaceSettings(saved);
    if (saved.maxPerAddress > 0) {
        m_server.setMaxConnectionsPerAddress(static_cast<std::size_t>(saved.maxPerAddress));
    }
    if (saved.login.empty() || saved.password.empty()) {
        cancelRetry();
        m_server.stop();
        setReason(kEmptyAccountReason);
        return;
    }
    if (m_server.isRunning() && saved.port == m_runningPort) {
        return;
    }
    startOn(saved);
}

void FtpService::startOn(const FtpSettings& saved) {
    cancelRetry();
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
        if (std::string_view(e.what()) == reply::kBindFailed) {
            // Another program holds the port, perhaps for a moment only: the start is tried again.
            setReason(busyPortReason(saved.port, m_retryInterval));
            scheduleRetry(saved);
        } else {
            setReason(e.what());
        }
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
    cancelRetry();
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
