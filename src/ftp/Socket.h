#pragma once
// A TCP socket descriptor in an RAII owner, with the waits the engine needs (each also watching the stop signal).

#include "common/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pt::ftp {

class StopSignal;

/// An IP address as text ("127.0.0.1", "::1"), a port and the IP version.
struct SocketAddress {
    std::string address;
    std::uint16_t port = 0;
    bool ipv6 = false;
};

/// What a wait ended with.
enum class WaitResult { Ready, Timeout, Stopped, Failed };

/// How one non-blocking read or write went.
enum class IoStatus {
    Done,       ///< bytes moved
    WouldBlock, ///< nothing can move just now
    Closed,     ///< the peer closed its side (for a file sent: the file's end)
    Failed      ///< the system refused; `error` holds its errno
};
struct IoResult {
    IoStatus status = IoStatus::Done;
    std::size_t bytes = 0; ///< moved, with Done
    int error = 0;         ///< errno, with Failed
    bool moved() const { return status == IoStatus::Done; }
};

/// Owns one non-blocking socket descriptor; closes it when dropped.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}

    bool valid() const { return static_cast<bool>(m_fd); }
    int fd() const { return m_fd.get(); }
    void close();
    /// Ends both directions so that a thread waiting on it wakes up; the descriptor stays owned.
    void shutdownBoth();

    /// A listening socket on the address and port (IPv6 sockets take IPv6 only). Raises pt::Error:
    /// "Could not bind socket. Address and port are already in use." or the system's reason.
    static Socket listenOn(const SocketAddress& local, int backlog);
    /// Connects to the address within the time limit; an invalid socket when that fails or the stop is raised.
    /// With `from` (of the remote's IP version) the connection leaves from that local address, on any port.
    static Socket connectTo(const SocketAddress& remote, std::chrono::milliseconds timeout, const StopSignal& stop,
                            const SocketAddress* from = nullptr);
    /// Takes one waiting connection; an invalid socket when none is waiting.
    Socket accept();

    SocketAddress localAddress() const;
    SocketAddress peerAddress() const;

    /// Receives what is waiting: Done with the bytes, Closed at the peer's orderly close.
    IoResult receive(char* buffer, std::size_t size);
    /// Sends as many bytes as the socket takes now.
    IoResult sendSome(std::string_view bytes);
    /// Sends up to count bytes of an open file from its current position, which moves on, without copying
    /// them through this process: Closed at the file's end.
    IoResult sendFileSome(int fileDescriptor, std::size_t count);
    /// Sends all bytes, waiting while the peer is slow; false on failure, stop or when the time limit passes
    /// without progress.
    bool sendAll(std::string_view bytes, const StopSignal& stop, std::chrono::milliseconds idleLimit);

    /// Waits until the socket can be read (or has an error or closed).
    WaitResult waitReadable(const StopSignal& stop, std::chrono::milliseconds timeout) const;

    /// What waitWithControl found ready.
    struct ReadyPair {
        WaitResult result = WaitResult::Timeout; ///< Ready when either socket is ready
        bool data = false;
        bool control = false;
    };
    /// Waits until this (data) socket can be read, or written when `forWriting`, or the control socket (when
    /// given) has input.
    ReadyPair waitWithControl(bool forWriting, const Socket* control, const StopSignal& stop,
                              std::chrono::milliseconds timeout) const;

private:
    UniqueFd m_fd;
};

/// True when the machine can make IPv6 sockets.
bool ipv6Available();

/// Sleeps the time unless the stop is raised first; false when stopped.
bool sleepUnlessStopped(const StopSignal& stop, std::chrono::milliseconds duration);

} // namespace pt::ftp
