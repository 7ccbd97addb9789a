// A small FTP load client for comparing FTP servers on loopback with the same client.
//
//   ftp-load agents HOST PORT USER PASS CLIENTS SESSIONS [REMOTE_PREFIX]
//       CLIENTS threads each run SESSIONS sessions of: connect, login, PASV, STOR of a 12-byte report, QUIT.
//       Prints "agents sessions=N seconds=S rate=R p50_ms=A p99_ms=B errors=E".
//   ftp-load bulk HOST PORT USER PASS PATH EXPECTED_BYTES
//       One RETR of PATH in binary mode. Prints "bulk bytes=N seconds=S mb_per_s=R errors=E".
//   ftp-load idle HOST PORT USER PASS COUNT HOLD_SECONDS
//       Opens COUNT logged-in control connections, prints "idle ready=N errors=E", holds them, then quits.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

/// A TCP connection with a line reader for FTP replies; every wait is bounded by socket time-outs.
class Connection {
public:
    // Copying is deleted so that only one object ever owns a socket. A move leaves the source
    // holding -1, so its destructor's close() does nothing and the descriptor is closed exactly
    // once.
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept : m_fd(other.m_fd), m_buffer(std::move(other.m_buffer)) { other.m_fd = -1; }
    ~Connection() { close(); }

    void open(const std::string& host, int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0) {
            throw std::runtime_error("socket");
        }
        // Ten-second receive and send time-outs make every blocking recv or send in this class
        // fail instead of hanging. The callers then turn that failure into an exception.
        timeval limit{10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        // Nagle's algorithm is turned off so each short command line leaves at once rather than
        // waiting to be batched. Without this, the per-session latencies would be inflated.
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // htons puts the port into network byte order, as sockaddr_in requires.
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect: " + std::string(std::strerror(errno)));
        }
    }

    // Safe to call twice: the descriptor is reset to -1 after closing. runAgents relies on this
    // when it closes the data connection early and the destructor runs later.
    void close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    // send may write only part of the buffer, so the loop advances by what was written.
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. A result of 0,
    // an error or a time-out throws.
    void sendAll(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) {
                throw std::runtime_error("send failed");
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    void sendLine(const std::string& line) {
        const std::string wire = line + "\r\n";
        sendAll(wire.data(), wire.size());
    }

    /// The last line of the next reply ("226 Transfer complete.").
    std::string reply() {
        // Multi-line replies carry '-' after the code on their earlier lines, e.g. "230-Welcome".
        // Those lines are skipped until a line has a digit first and a space at index 3, which is
        // the final line.
        while (true) {
            const std::string line = readLine();
            if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ') {
                return line;
            }
        }
    }

    /// Reads a reply and checks its code.
    std::string expect(const char* code) {
        // Only the first three characters, the reply code, are compared.
        std::string line = reply();
        if (line.compare(0, 3, code) != 0) {
            throw std::runtime_error("expected " + std::string(code) + ", got: " + line);
        }
        return line;
    }

    /// Counts the bytes until the peer closes.
    std::size_t drain() {
        // The end of a RETR is signalled by the server closing the data connection, so recv
        // returning 0 ends the count. A failure or a time-out throws instead.
        std::vector<char> buffer(256 * 1024);
        std::size_t total = 0;
        while (true) {
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n == 0) {
                return total;
            }
            if (n < 0) {
                throw std::runtime_error("receive failed");
            }
            total += static_cast<std::size_t>(n);
        }
    }

private:
    // m_buffer keeps any bytes received past the first CRLF for the next call, so replies that
    // arrive together are not lost. End of stream or a time-out throws.
    std::string readLine() {
        while (true) {
            const auto end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return line;
            }
            char chunk[1024];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                throw std::runtime_error("control connection closed");
            }
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    int m_fd = -1;
    std::string m_buffer;
};

struct Target {
    std::string host;
    int port;
    std::string user;
    std::string password;
};

// The control sequence is 220 greeting, then 331 after USER, then 230 after PASS. Any other code
// throws through expect.
void login(Connection& control, const Target& target) {
    control.open(target.host, target.port);
    control.expect("220");
    control.sendLine("USER " + target.user);
    control.expect("331");
    control.sendLine("PASS " + target.password);
    control.expect("230");
}

// "227 Entering Passive Mode (127,0,0,1,p1,p2)." -> the port.
int passivePort(Connection& control) {
    control.sendLine("PASV");
    const std::string line = control.expect("227");
    const auto open = line.find('(');
    int h1, h2, h3, h4, p1, p2;
    if (open == std::string::npos ||
        std::sscanf(line.c_str() + open + 1, "%d,%d,%d,%d,%d,%d", &h1, &h2, &h3, &h4, &p1, &p2) != 6) {
        throw std::runtime_error("bad PASV reply: " + line);
    }
    return p1 * 256 + p2;
}

// Sorts the caller's vector in place and picks the nearest rank, rounding half up. With 100 values
// and p = 0.99, 99 * 0.99 + 0.5 = 98.51, so index 98. An empty vector gives 0.
double percentile(std::vector<double>& values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

// Each thread times its sessions into its own vector and merges them under the mutex once, at the
// end. This keeps the lock out of the timed loop.
int runAgents(const Target& target, int clients, int sessions, const std::string& prefix) {
    std::mutex mutex;
    std::vector<double> times;
    std::atomic<int> errors{0};
    std::string firstError;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            std::vector<double> mine;
            // Each client stores to its own file name, so concurrent STORs never write the same
            // file.
            const std::string name = prefix + "agent" + std::to_string(c) + ".txt";
            static constexpr char kReport[] = "1234567890\r\n"; // a report file: 12 bytes
            for (int s = 0; s < sessions; ++s) {
                // The time runs from before connect until the 221 reply. Sessions that throw are
                // counted as errors but add no time.
                const auto begin = Clock::now();
                try {
                    Connection control;
                    login(control, target);
                    Connection data;
                    data.open(target.host, passivePort(control));
                    control.sendLine("STOR " + name);
                    const std::string opening = control.reply();
                    // A 1xx preliminary reply must come before the data may be sent. reply()
                    // guarantees at least four characters, so index 0 exists.
                    if (opening[0] != '1') {
                        throw std::runtime_error("STOR refused: " + opening);
                    }
                    // sizeof includes the terminating NUL, so 1 is subtracted to send the 12
                    // report bytes.
                    data.sendAll(kReport, sizeof kReport - 1);
                    // Closing the data connection marks the end of the upload. Only after that
                    // does the server send 226.
                    data.close();
                    control.expect("226");
                    control.sendLine("QUIT");
                    control.expect("221");
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                } catch (const std::exception& e) {
                    std::lock_guard lock(mutex);
                    // Every failure is counted, but only the first message is kept. The mutex
                    // guards firstError.
                    if (errors++ == 0) {
                        firstError = e.what();
                    }
                }
            }
            std::lock_guard lock(mutex);
            times.insert(times.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // The wall time spans all threads. The rate is completed sessions divided by that time, so
    // failed sessions lower it.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::size_t done = times.size();
    const double p50 = percentile(times, 0.50);
    const double p99 = percentile(times, 0.99);
    std::printf("agents sessions=%zu seconds=%.3f rate=%.1f p50_ms=%.2f p99_ms=%.2f errors=%d\n", done, seconds,
                done / seconds, p50, p99, errors.load());
    if (errors > 0) {
        std::fprintf(stderr, "first error: %s\n", firstError.c_str());
    }
    return errors > 0 ? 1 : 0;
}

int runBulk(const Target& target, const std::string& path, std::size_t expected) {
    try {
        Connection control;
        login(control, target);
        // Binary mode makes the bytes received equal the file's size, so the count can be compared
        // with EXPECTED_BYTES.
        control.sendLine("TYPE I");
        control.expect("200");
        Connection data;
        data.open(target.host, passivePort(control));
        // The clock starts after the data connection is open. The throughput therefore covers RETR
        // and the transfer, not the PASV set-up.
        const auto start = Clock::now();
        control.sendLine("RETR " + path);
        const std::string opening = control.reply();
        if (opening[0] != '1') {
            throw std::runtime_error("RETR refused: " + opening);
        }
        const std::size_t bytes = data.drain();
        control.expect("226");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Any difference from the expected size, shorter or longer, is reported as one error and
        // gives exit status 1.
        const bool complete = bytes == expected;
        std::printf("bulk bytes=%zu seconds=%.3f mb_per_s=%.1f errors=%d\n", bytes, seconds, bytes / 1e6 / seconds,
                    complete ? 0 : 1);
        control.sendLine("QUIT");
        return complete ? 0 : 1;
    } catch (const std::exception& e) {
        // A failure still prints a line in the same format, so whatever parses the output sees one
        // bulk line either way.
        std::printf("bulk bytes=0 seconds=0 mb_per_s=0 errors=1\n");
        std::fprintf(stderr, "bulk: %s\n", e.what());
        return 1;
    }
}

// A failed login destroys its Connection, closing that socket at once. Successful ones are moved
// into the vector and held through the sleep, then closed when the vector is destroyed on return.
int runIdle(const Target& target, int count, int holdSeconds) {
    std::vector<Connection> connections;
    connections.reserve(static_cast<std::size_t>(count));
    int errors = 0;
    std::string firstError;
    for (int i = 0; i < count; ++i) {
        Connection control;
        try {
            login(control, target);
            connections.push_back(std::move(control));
        } catch (const std::exception& e) {
            if (errors++ == 0) {
                firstError = e.what();
            }
        }
    }
    std::printf("idle ready=%zu errors=%d\n", connections.size(), errors);
    // Flushed so that a harness reading stdout sees the ready line while the connections are still
    // being held.
    std::fflush(stdout);
    if (errors > 0) {
        std::fprintf(stderr, "first error: %s\n", firstError.c_str());
    }
    std::this_thread::sleep_for(std::chrono::seconds(holdSeconds));
    return errors > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    // Every mode needs at least the mode and the four target arguments.
    if (argc < 6) {
        std::fprintf(stderr, "usage: ftp-load agents|bulk|idle HOST PORT USER PASS ...\n");
        return 2;
    }
    const std::string mode = argv[1];
    const Target target{argv[2], std::atoi(argv[3]), argv[4], argv[5]};
    // Each mode needs two more arguments. Only agents takes an optional ninth, the remote name
    // prefix.
    if (mode == "agents" && argc >= 8) {
        return runAgents(target, std::atoi(argv[6]), std::atoi(argv[7]), argc >= 9 ? argv[8] : "");
    }
    if (mode == "bulk" && argc >= 8) {
        return runBulk(target, argv[6], std::strtoull(argv[7], nullptr, 10));
    }
    if (mode == "idle" && argc >= 8) {
        return runIdle(target, std::atoi(argv[6]), std::atoi(argv[7]));
    }
    std::fprintf(stderr, "ftp-load: bad arguments\n");
    return 2;
}
