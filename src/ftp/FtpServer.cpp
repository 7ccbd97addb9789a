#include "ftp/FtpServer.h"

#include "common/Error.h"
#include "ftp/ConnectionManager.h"
#include "ftp/ReplyCodes.h"
#include "ftp/Socket.h"
#include "ftp/StopSignal.h"

#include <iostream>
#include <mutex>
#include <thread>

namespace pt::ftp {

/// One running session of the server: its listeners, their threads and the connections they accepted.
struct RunningServer {
    StopSignal stop;
    std::vector<Socket> listeners;
    std::vector<SocketAddress> addresses;
    std::unique_ptr<ConnectionManager> connections;
    std::vector<std::thread> listenerThreads;
};

class FtpServer::Impl {
public:
    Impl(FileArea& area, ServerLimits limits)
        : m_area(area), m_limits(limits), m_maxPerAddress(limits.maxConnectionsPerAddress) {}

    void start();
    void stop();
    static void listen(RunningServer& server, Socket& listener);
    static std::vector<Socket> bindAll(std::uint16_t port, int backlog, std::vector<SocketAddress>& addresses);

    FileArea& m_area;
    const ServerLimits m_limits;
    mutable std::mutex m_mutex; // guards the members below; start and stop hold it throughout
    std::uint16_t m_port = 0;
    std::size_t m_maxPerAddress = 0;
    std::unique_ptr<RunningServer> m_running;
};

std::vector<Socket> FtpServer::Impl::bindAll(std::uint16_t port, int backlog, std::vector<SocketAddress>& addresses) {
    std::vector<Socket> sockets;
    addresses.clear();
    sockets.push_back(Socket::listenOn(SocketAddress{"0.0.0.0", port, false}, backlog));
    addresses.push_back(sockets.back().localAddress());
    if (ipv6Available()) {
        try {
            sockets.push_back(Socket::listenOn(SocketAddress{"::", addresses.front().port, true}, backlog));
            addresses.push_back(sockets.back().localAddress());
        } catch (const Error& e) {
            // A machine whose kernel has IPv6 sockets but no IPv6 address serves IPv4 only.
            if (std::string_view(e.what()) == reply::kBindFailed) {
                throw;
            }
        }
    }
    return sockets;
}

void FtpServer::Impl::start() {
    std::lock_guard lock(m_mutex);
    if (m_running) {
        return;
    }
    auto running = std::make_unique<RunningServer>();
    const int backlog = std::max(m_limits.listenBacklog, 1);
    // With port 0 the IPv6 listener takes the port the system chose for IPv4; when that port happens to be
    // taken on IPv6, another choice is tried.
    const int attempts = m_port == 0 ? 8 : 1;
    for (int attempt = 1;; ++attempt) {
        try {
            running->listeners = bindAll(m_port, backlog, running->addresses);
            break;
        } catch (const Error&) {
            if (attempt >= attempts) {
                throw;
            }
        }
    }
    running->connections = std::make_unique<ConnectionManager>(m_area, m_limits, running->stop);
    running->connections->setMaxPerAddress(m_maxPerAddress);
    auto* server = running.get();
    for (auto& listener : running->listeners) {
        running->listenerThreads.emplace_back([server, &listener] { listen(*server, listener); });
    }
    m_running = std::move(running);
}

void FtpServer::Impl::listen(RunningServer& server, Socket& listener) {
    while (true) {
        const auto waited = listener.waitReadable(server.stop, std::chrono::milliseconds(-1));
        if (waited == WaitResult::Stopped) {
            return;
        }
        if (waited != WaitResult::Ready) {
            // A failed wait may fail again at once: pause instead of spinning.
            sleepUnlessStopped(server.stop, std::chrono::milliseconds(50));
            continue;
        }
        Socket accepted = listener.accept();
        if (accepted.valid()) {
            try {
                server.connections->add(std::move(accepted));
            } catch (const std::exception& e) {
                // One connection that cannot be served (out of memory, say) does not end the listener.
                std::clog << "pagetally-server: ftp: a connection was dropped: " << e.what() << std::endl;
            }
        } else {
            // Out of descriptors (or the client left again): the waiting connection stays readable, so pause
            // instead of spinning.
            sleepUnlessStopped(server.stop, std::chrono::milliseconds(50));
        }
    }
}

void FtpServer::Impl::stop() {
    std::unique_ptr<RunningServer> running;
    {
        std::lock_guard lock(m_mutex);
        running = std::move(m_running);
    }
    if (!running) {
        return;
    }
    running->stop.raise();
    for (auto& thread : running->listenerThreads) {
        thread.join();
    }
    running->listeners.clear();
    running->connections->stopAll();
}

FtpServer::FtpServer(FileArea& area, ServerLimits limits) : m_impl(std::make_unique<Impl>(area, limits)) {}

FtpServer::~FtpServer() {
    stop();
}

void FtpServer::setPort(std::uint16_t port) {
    std::lock_guard lock(m_impl->m_mutex);
    m_impl->m_port = port;
}

void FtpServer::setMaxConnectionsPerAddress(std::size_t cap) {
    std::lock_guard lock(m_impl->m_mutex);
    m_impl->m_maxPerAddress = cap;
    if (m_impl->m_running) {
        m_impl->m_running->connections->setMaxPerAddress(cap);
    }
}

void FtpServer::start() {
    m_impl->start();
}

void FtpServer::stop() {
    m_impl->stop();
}

bool FtpServer::isRunning() const {
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->m_running != nullptr;
}

std::vector<std::string> FtpServer::listeningAddresses() const {
    std::lock_guard lock(m_impl->m_mutex);
    std::vector<std::string> result;
    if (m_impl->m_running) {
        for (const auto& address : m_impl->m_running->addresses) {
            const auto host = address.ipv6 ? "[" + address.address + "]" : address.address;
            result.push_back(host + ":" + std::to_string(address.port));
        }
    }
    return result;
}

std::uint16_t FtpServer::boundPort() const {
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->m_running && !m_impl->m_running->addresses.empty() ? m_impl->m_running->addresses.front().port : 0;
}

std::size_t FtpServer::connectionCount() const {
    std::lock_guard lock(m_impl->m_mutex);
    return m_impl->m_running ? m_impl->m_running->connections->count() : 0;
}

} // namespace pt::ftp
