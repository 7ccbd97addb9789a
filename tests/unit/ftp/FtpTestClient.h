#pragma once
// A small FTP client over a loopback socket for the engine's tests: raw lines in, whole replies out.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace pt::test {

/// One control connection to a server under test. Every wait is bounded by the timeout.
class FtpTestClient {
public:
    explicit FtpTestClient(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~FtpTestClient();
    FtpTestClient(const FtpTestClient&) = delete;
    FtpTestClient& operator=(const FtpTestClient&) = delete;

    /// Connects (from the local address `from` when one is given) and returns the greeting ("" when the
    /// connection failed).
    std::string connect(std::uint16_t port, const std::string& host = "127.0.0.1", const std::string& from = "");
    /// Connects without reading anything.
    bool connectOnly(std::uint16_t port, const std::string& host = "127.0.0.1", const std::string& from = "");
    void sendRaw(std::string_view bytes);
    void sendLine(std::string_view line) { sendRaw(std::string(line) + "\r\n"); }
    /// Sends the bytes as urgent data, as clients send ABOR (the last byte becomes the urgent byte).
    void sendUrgent(std::string_view bytes);
    /// The next whole reply with its line ends ("220 Indy FTP Server ready.\r\n"); "" on close or time-out.
    std::string readReply();
    /// sendLine then readReply.
    std::string command(std::string_view line);
    /// USER and PASS; true when the server answered 230.
    bool login(const std::string& user, const std::string& password);
    /// Bytes that arrive within the timeout, until the server closes (true) or the time passes (false).
    bool waitClosed(std::chrono::milliseconds limit);
    /// Closes the socket.
    void close();
    int fd() const { return m_fd; }

private:
    std::string readLine();
    int m_fd = -1;
    std::chrono::milliseconds m_timeout;
    std::string m_buffer;
};

/// A data connection of the test: a passive connect or an active listener.
class DataSocket {
public:
    DataSocket() = default;
    ~DataSocket();
    DataSocket(const DataSocket&) = delete;
    DataSocket& operator=(const DataSocket&) = delete;

    /// Connects to 127.0.0.1 (or ::1) on the port, from the local address `from` when one is given.
    bool connectTo(std::uint16_t port, const std::string& host = "127.0.0.1", const std::string& from = "");
    /// Listens on 127.0.0.1 on a port the system picks; returns it.
    std::uint16_t listen();
    /// Accepts the server's connection to the listener.
    bool accept(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void send(std::string_view bytes);
    /// Everything until the server closes (bounded by the timeout).
    std::string readAll(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Closes so that the server sees a reset, not an orderly end.
    void reset();
    void close();

private:
    int m_fd = -1;
    int m_listener = -1;
};

/// The port of a "227 Entering Passive Mode (h,h,h,h,p1,p2)." or "229 ... (|||port|)" reply; 0 when none.
std::uint16_t passivePort(std::string_view reply);

} // namespace pt::test
