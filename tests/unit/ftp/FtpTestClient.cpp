/*
 * Implements the test client's control and data sockets over POSIX calls. A shared helper parses a
 * numeric IPv4 or IPv6 literal, optionally binds a local source address and connects, and both
 * FtpTestClient and DataSocket keep the resulting descriptor, with -1 meaning none. FtpTestClient
 * collects received bytes in m_buffer so readLine can hand out one CRLF-terminated line at a time,
 * and readReply groups those lines into whole, possibly multiline, replies. Every blocking read
 * first polls against a deadline fixed once per call, so a silent server yields an empty result
 * instead of a hang. passivePort extracts the data port from 227 or 229 replies.
 */
#include "FtpTestClient.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

namespace pt::test {

namespace {

// Any colon in the host selects IPv6, otherwise IPv4. Only numeric literals are accepted, with no
// name lookup, and false comes back when inet_pton rejects the text. length is set to the family's
// structure size so that bind and connect get the matching size.
bool fillAddress(const std::string& host, std::uint16_t port, sockaddr_storage& storage, socklen_t& length) {
    // Zeroing first leaves unset fields, such as the IPv6 flow info and scope id, at zero.
    std::memset(&storage, 0, sizeof storage);
    if (host.find(':') != std::string::npos) {
        auto& a = reinterpret_cast<sockaddr_in6&>(storage);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        length = sizeof a;
        return ::inet_pton(AF_INET6, host.c_str(), &a.sin6_addr) == 1;
    }
    auto& a = reinterpret_cast<sockaddr_in&>(storage);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    length = sizeof a;
    return ::inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1;
}

// Returns a connected blocking descriptor or -1, and every failure after socket() closes the
// descriptor first. A non-empty from is bound with port 0 so the system picks the local port; this
// is how tests connect from a second loopback address.
int connectSocket(const std::string& host, std::uint16_t port, const std::string& from = "") {
    sockaddr_storage storage;
    socklen_t length = 0;
    if (!fillAddress(host, port, storage, length)) {
        return -1;
    }
    // SOCK_CLOEXEC keeps the descriptor from being inherited across exec.
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (!from.empty()) {
        sockaddr_storage local;
        socklen_t localLength = 0;
        if (!fillAddress(from, 0, local, localLength) ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), localLength) != 0) {
            ::close(fd);
            return -1;
        }
    }
    // This connect blocks and is not covered by any of the callers' timeouts.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when data or an end of stream is ready, false on time-out or a poll error. A peer that
// closed counts as readable, so the following recv returns 0.
bool waitReadable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

} // namespace

FtpTestClient::FtpTestClient(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

FtpTestClient::~FtpTestClient() {
    close();
}

// Drops any previous connection and its unread bytes first, so a reused client starts clean.
bool FtpTestClient::connectOnly(std::uint16_t port, const std::string& host, const std::string& from) {
    close();
    m_fd = connectSocket(host, port, from);
    return m_fd >= 0;
}

std::string FtpTestClient::connect(std::uint16_t port, const std::string& host, const std::string& from) {
    if (!connectOnly(port, host, from)) {
        return {};
    }
    return readReply();
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of SIGPIPE, and any error quietly stops sending.
void FtpTestClient::sendRaw(std::string_view bytes) {
    while (m_fd >= 0 && !bytes.empty()) {
        const auto n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A single send with MSG_OOB; a short write is not retried.
void FtpTestClient::sendUrgent(std::string_view bytes) {
    if (m_fd >= 0) {
        ::send(m_fd, bytes.data(), bytes.size(), MSG_OOB | MSG_NOSIGNAL);
    }
}

// Serves a line, including its CRLF, from m_buffer and receives more only when no whole line is
// buffered. The deadline is fixed at entry, so the whole call, not each recv, is bounded by
// m_timeout. Bytes after the CRLF stay buffered for the next call. On time-out, close or error, a
// partial line also stays buffered and "" is returned.
std::string FtpTestClient::readLine() {
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    while (true) {
        const auto end = m_buffer.find("\r\n");
        if (end != std::string::npos) {
            auto line = m_buffer.substr(0, end + 2);
            m_buffer.erase(0, end + 2);
            return line;
        }
        // duration_cast truncates, so less than a millisecond left counts as expired.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (m_fd < 0 || left.count() <= 0 || !waitReadable(m_fd, left)) {
            return {};
        }
        char chunk[4096];
        const auto n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return {};
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// A fourth character '-' opens a multiline reply, which ends at the first later line with the same
// three-digit code followed by a space. For example, "211-a\r\n x\r\n211 End\r\n" comes back
// whole. Shorter lines or lines without the hyphen are single-line replies. If the connection ends
// mid-reply, the lines read so far are returned.
std::string FtpTestClient::readReply() {
    std::string reply = readLine();
    if (reply.size() < 4 || reply[3] != '-') {
        return reply;
    }
    const std::string code = reply.substr(0, 3);
    while (true) {
        const auto line = readLine();
        if (line.empty()) {
            return reply;
        }
        reply += line;
        if (line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] == ' ') {
            return reply;
        }
    }
}

std::string FtpTestClient::command(std::string_view line) {
    sendLine(line);
    return readReply();
}

// The USER reply is discarded; only a PASS reply starting with "230 " counts, so any other code or
// an empty reply gives false.
bool FtpTestClient::login(const std::string& user, const std::string& password) {
    command("USER " + user);
    return command("PASS " + password).starts_with("230 ");
}

// Drains and buffers incoming bytes until recv reports end of stream or an error (true), or until
// the limit passes with the socket still open (false). m_fd is left open either way, and a client
// that is not connected returns true at once.
bool FtpTestClient::waitClosed(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitReadable(m_fd, left)) {
            return false;
        }
        char chunk[4096];
        const auto n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return true;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

// Clearing the buffer keeps unread bytes from being taken as replies on a later connection.
void FtpTestClient::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_buffer.clear();
}

DataSocket::~DataSocket() {
    close();
}

bool DataSocket::connectTo(std::uint16_t port, const std::string& host, const std::string& from) {
    m_fd = connectSocket(host, port, from);
    return m_fd >= 0;
}

// Binding port 0 on the IPv4 loopback lets the system choose a free port, which getsockname reads
// back in network order. The backlog allows up to 4 pending connections.
std::uint16_t DataSocket::listen() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 4);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Polling first keeps accept from blocking past the timeout. The listener stays open until close.
bool DataSocket::accept(std::chrono::milliseconds timeout) {
    if (!waitReadable(m_listener, timeout)) {
        return false;
    }
    m_fd = ::accept(m_listener, nullptr, nullptr);
    return m_fd >= 0;
}

void DataSocket::send(std::string_view bytes) {
    while (m_fd >= 0 && !bytes.empty()) {
        const auto n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Collects until end of stream, an error or the deadline. On time-out it returns what has arrived,
// so a stalled transfer shows up as a mismatch with the expected content.
std::string DataSocket::readAll(std::chrono::milliseconds timeout) {
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitReadable(m_fd, left)) {
            break;
        }
        char chunk[65536];
        const auto n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            break;
        }
        data.append(chunk, static_cast<std::size_t>(n));
    }
    return data;
}

// SO_LINGER with a zero linger time makes the following close abort the connection, so the peer
// sees a reset instead of a FIN.
void DataSocket::reset() {
    if (m_fd >= 0) {
        linger option{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    }
    close();
}

void DataSocket::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
}

// In the PASV form the port comes as two bytes p1,p2: for example, (127,0,0,1,195,80) gives
// 195*256+80 = 50000. In the EPSV form it stands plainly between "|||" and "|". The PASV form is
// tried first, and 0 means neither matched. The regexes are static, so they are compiled once.
std::uint16_t passivePort(std::string_view reply) {
    std::smatch match;
    const std::string text(reply);
    static const std::regex pasv(R"(\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\))");
    static const std::regex epsv(R"(\(\|\|\|(\d+)\|\))");
    if (std::regex_search(text, match, pasv)) {
        return static_cast<std::uint16_t>(std::stoi(match[5]) * 256 + std::stoi(match[6]));
    }
    if (std::regex_search(text, match, epsv)) {
        return static_cast<std::uint16_t>(std::stoi(match[1]));
    }
    return 0;
}

} // namespace pt::test
