/*
 * Wraps Linux TCP sockets for the server. Helpers convert between text addresses and sockaddr
 * structures and map system call results onto IoResult. Each wait polls a socket together with the
 * StopSignal's read descriptor, so it ends as soon as a stop is raised. Sockets are non-blocking,
 * so each transfer either moves bytes now or reports WouldBlock, and callers then wait through
 * waitFor, waitReadable or waitWithControl. listenOn throws on failure, while connectTo and accept
 * return an invalid Socket.
 */
#include "ftp/Socket.h"

#include "common/UniqueFd.h"

#include "common/Error.h"
#include "ftp/ReplyCodes.h"
#include "ftp/StopSignal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pt::ftp {

namespace {

// A system call's byte count as a result: none at all is the peer's close (or, sending a file, its end).
IoResult ioResultOf(ssize_t count) {
    if (count == 0) {
        return {IoStatus::Closed};
    }
    return {IoStatus::Done, static_cast<std::size_t>(count)};
}

// EAGAIN and EWOULDBLOCK may differ on some systems, so both are checked; either means nothing can
// move now.
IoResult ioFailure(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK) {
        return {IoStatus::WouldBlock};
    }
    return {IoStatus::Failed, 0, error};
}

// A negative timeout means no limit (-1 for poll); others are capped at 1 << 30 ms so the count
// fits poll's int.
int pollTimeout(std::chrono::milliseconds timeout) {
    if (timeout.count() < 0) {
        return -1;
    }
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), 1 << 30));
}

// Waits for events on fd while watching the stop signal; retries on EINTR with the time left.
WaitResult waitFor(int fd, short events, const StopSignal& stop, std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so a poll restarted after EINTR waits only the time left,
    // rounded up so that a fraction of a millisecond does not become zero. A negative timeout
    // bypasses the deadline and waits without limit.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        pollfd fds[2] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}};
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) {
            left = std::chrono::milliseconds(0);
        }
        const int n = ::poll(fds, 2, pollTimeout(timeout.count() < 0 ? timeout : left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return WaitResult::Failed;
        }
        // The stop is checked before readiness, so a stop raised while the socket is also ready
        // still reports Stopped.
        if (fds[1].revents != 0 || stop.raised()) {
            return WaitResult::Stopped;
        }
        if (n == 0) {
            return WaitResult::Timeout;
        }
        return WaitResult::Ready;
    }
}

// Ports are converted from network order; any family other than AF_INET6 is read as IPv4.
SocketAddress addressOf(const sockaddr_storage& storage) {
    SocketAddress result;
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(storage);
        ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        result.port = ntohs(a.sin6_port);
        result.ipv6 = true;
    } else {
        const auto& a = reinterpret_cast<const sockaddr_in&>(storage);
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        result.port = ntohs(a.sin_port);
    }
    result.address = text;
    return result;
}

// Zeroes storage, sets length to the matching struct size, and returns false when the text does
// not parse as an address of the chosen version.
bool toSockaddr(const SocketAddress& address, sockaddr_storage& storage, socklen_t& length) {
    std::memset(&storage, 0, sizeof storage);
    if (address.ipv6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(storage);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(address.port);
        length = sizeof a;
        return ::inet_pton(AF_INET6, address.address.c_str(), &a.sin6_addr) == 1;
    }
    auto& a = reinterpret_cast<sockaddr_in&>(storage);
    a.sin_family = AF_INET;
    a.sin_port = htons(address.port);
    length = sizeof a;
    return ::inet_pton(AF_INET, address.address.c_str(), &a.sin_addr) == 1;
}

void makeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

} // namespace

void Socket::close() {
    m_fd.reset();
}

void Socket::shutdownBoth() {
    if (m_fd) {
        ::shutdown(m_fd.get(), SHUT_RDWR);
    }
}

Socket Socket::listenOn(const SocketAddress& local, int backlog) {
    sockaddr_storage storage;
    socklen_t length = 0;
    if (!toSockaddr(local, storage, length)) {
        throw Error("Could not bind socket. Invalid address " + local.address + ".");
    }
    Socket socket(::socket(local.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) {
        throw Error(std::string("Could not create socket. ") + std::strerror(errno) + ".");
    }
    const int on = 1;
    // Lets a restarted server take its port again while old connections linger; it never lets two live
    // listeners share a port on Linux.
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // With IPV6_V6ONLY the IPv6 listener takes no IPv4 connections, leaving the same port free for
    // a separate IPv4 listener.
    if (local.ipv6) {
        ::setsockopt(socket.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        const int error = errno;
        // A port in use throws the reply text from ReplyCodes; any other bind failure throws the
        // system's reason.
        if (error == EADDRINUSE) {
            throw Error(std::string(reply::kBindFailed));
        }
        throw Error(std::string("Could not bind socket. ") + std::strerror(error) + ".");
    }
    if (::listen(socket.fd(), backlog) != 0) {
        throw Error(std::string("Could not listen on socket. ") + std::strerror(errno) + ".");
    }
    return socket;
}

Socket Socket::connectTo(const SocketAddress& remote, std::chrono::milliseconds timeout, const StopSignal& stop,
                         const SocketAddress* from) {
    sockaddr_storage storage;
    socklen_t length = 0;
    if (!toSockaddr(remote, storage, length)) {
        return {};
    }
    Socket socket(::socket(remote.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) {
        return {};
    }
    // A local address of the other IP version cannot be bound here, so it is ignored; port 0 lets
    // the system pick the port.
    if (from != nullptr && !from->address.empty() && from->ipv6 == remote.ipv6) {
        sockaddr_storage local;
        socklen_t localLength = 0;
        if (!toSockaddr(SocketAddress{from->address, 0, from->ipv6}, local, localLength) ||
            ::bind(socket.fd(), reinterpret_cast<sockaddr*>(&local), localLength) != 0) {
            return {};
        }
    }
    // A non-blocking connect normally answers EINPROGRESS; writability then marks completion, and
    // SO_ERROR tells whether it succeeded.
    if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&storage), length) == 0) {
        return socket;
    }
    if (errno != EINPROGRESS) {
        return {};
    }
    if (waitFor(socket.fd(), POLLOUT, stop, timeout) != WaitResult::Ready) {
        return {};
    }
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error != 0) {
        return {};
    }
    return socket;
}

Socket Socket::accept() {
    // With the non-blocking listener, no waiting connection fails at once and gives an invalid
    // Socket; the accepted socket is made non-blocking just below.
    const int fd = ::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    makeNonBlocking(fd);
    // Clients send ABOR as urgent data (RFC 959); kept in line, its last byte stays part of the command line.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    // Replies are small writes that a client waits for; without this, a reply that follows another waits for
    // the client's delayed acknowledgement (about 40 ms on every upload).
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return Socket(fd);
}

SocketAddress Socket::localAddress() const {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return {};
    }
    return addressOf(storage);
}

SocketAddress Socket::peerAddress() const {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(m_fd.get(), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return {};
    }
    return addressOf(storage);
}

IoResult Socket::receive(char* buffer, std::size_t size) {
    while (true) {
        // A count of 0 is the peer's orderly close; EINTR restarts the call.
        const auto n = ::recv(m_fd.get(), buffer, size, 0);
        if (n >= 0) {
            return ioResultOf(n);
        }
        if (errno == EINTR) {
            continue;
        }
        return ioFailure(errno);
    }
}

IoResult Socket::sendSome(std::string_view bytes) {
    while (true) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        const auto n = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            return ioResultOf(n);
        }
        if (errno == EINTR) {
            continue;
        }
        return ioFailure(errno);
    }
}

IoResult Socket::sendFileSome(int fileDescriptor, std::size_t count) {
    while (true) {
        // A null offset makes sendfile read from the file's own position and advance it.
        const auto n = ::sendfile(m_fd.get(), fileDescriptor, nullptr, count);
        if (n >= 0) {
            return ioResultOf(n);
        }
        if (errno == EINTR) {
            continue;
        }
        return ioFailure(errno);
    }
}

// The time limit applies afresh to each wait, so a slow peer that keeps making progress is never
// cut off; a send returning 0 counts as failure.
bool Socket::sendAll(std::string_view bytes, const StopSignal& stop, std::chrono::milliseconds idleLimit) {
    while (!bytes.empty()) {
        const auto n = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(m_fd.get(), POLLOUT, stop, idleLimit) != WaitResult::Ready) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

WaitResult Socket::waitReadable(const StopSignal& stop, std::chrono::milliseconds timeout) const {
    return waitFor(m_fd.get(), POLLIN, stop, timeout);
}

// Polls the data socket first, then the control socket when given, then the stop pipe last, so the
// stop always sits at count - 1. An interrupted poll is reported as Timeout.
Socket::ReadyPair Socket::waitWithControl(bool forWriting, const Socket* control, const StopSignal& stop,
                                          std::chrono::milliseconds timeout) const {
    pollfd fds[3] = {
        {m_fd.get(), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (control != nullptr) {
        fds[count++] = {control->fd(), POLLIN, 0};
    }
    fds[count++] = {stop.fd(), POLLIN, 0};
    ReadyPair ready;
    const int n = ::poll(fds, count, pollTimeout(timeout));
    if (n < 0) {
        ready.result = errno == EINTR ? WaitResult::Timeout : WaitResult::Failed;
        return ready;
    }
    if (fds[count - 1].revents != 0 || stop.raised()) {
        ready.result = WaitResult::Stopped;
        return ready;
    }
    if (n == 0) {
        return ready;
    }
    ready.result = WaitResult::Ready;
    ready.data = fds[0].revents != 0;
    // Without a control socket, fds[1] holds the stop pipe, so control is set only when one was
    // given.
    ready.control = control != nullptr && fds[1].revents != 0;
    return ready;
}

bool ipv6Available() {
    // Only tries to create an IPv6 socket; UniqueFd closes it at once.
    return static_cast<bool>(UniqueFd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)));
}

// Returns true once the full duration passes. Input on the stop pipe or a raised stop returns
// false, and an interrupted poll loops with the time left.
bool sleepUnlessStopped(const StopSignal& stop, std::chrono::milliseconds duration) {
    pollfd fd{stop.fd(), POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!stop.raised()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return true;
        }
        if (::poll(&fd, 1, pollTimeout(left)) > 0) {
            break;
        }
    }
    return false;
}

} // namespace pt::ftp
