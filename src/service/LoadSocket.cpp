/*
 * Lets a second program ask the running one to perform a load over a Unix stream socket in the
 * program folder, and carries the result back. The client side, requestLoad, connects and sends
 * one request line. The server's single thread in run accepts one client at a time. serve checks
 * the line and calls runWaiting, which retries the runner until a load starts. The server replies
 * with a header and the two output texts, and the client reads until the server closes the
 * connection and then checks the header against the byte count received.
 */
#include "service/LoadSocket.h"

#include "common/Error.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace pt {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kRequest = "load\n";
constexpr std::string_view kReplyTag = "PTLOAD";
constexpr std::size_t kLongestPart = 1 << 20; // figures and messages of one load are far shorter

std::string systemError(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The socket's address: its path, or the same name reached through the open program folder when the path is
// longer than an address holds.
sockaddr_un socketAddress(const std::filesystem::path& path, int folderFd) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    // The socket address field holds only a bounded number of bytes. A longer path is reached
    // through the folder descriptor kept open, for example fd 5 gives "/proc/self/fd/5/" followed
    // by kLoadSocketName.
    if (text.size() >= sizeof address.sun_path)
        text = "/proc/self/fd/" + std::to_string(folderFd) + "/" + std::string(kLoadSocketName);
    if (text.size() >= sizeof address.sun_path)
        throw Error("слишком длинный путь сокета: " + path.string());
    // The size + 1 copies the terminating zero as well, which fits because both checks above keep
    // the text shorter than the field.
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Waits until the descriptor is ready for the events or the deadline passes.
bool waitReady(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        pollfd p{fd, events, 0};
        // Each poll waits at most 60 seconds, and the time left is recomputed on every pass. A
        // deadline 90 s away therefore polls for 60 s and then for 30 s, and a timed-out poll
        // returns 0 and loops until left reaches zero.
        int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool writeAll(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
    while (!bytes.empty()) {
        if (!waitReady(fd, POLLOUT, deadline))
            return false;
        // MSG_NOSIGNAL turns a peer that has already closed into an error return instead of a
        // SIGPIPE that would end the process.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string encodeReport(const LoadReport& report) {
    // The header is the tag, the exit code and both byte lengths. Exit 0 with out "ok\n" and an
    // empty err encodes as "PTLOAD 0 3 0\nok\n".
    std::string reply = std::string(kReplyTag) + " " + std::to_string(report.exitCode) + " " +
                        std::to_string(report.out.size()) + " " + std::to_string(report.err.size()) + "\n";
    return reply + report.out + report.err;
}

LoadReport decodeReport(const std::string& reply) {
    auto bad = [] { return Error("работающая программа ответила не итогами загрузки"); };
    auto end = reply.find('\n');
    if (end == std::string::npos)
        throw bad();
    char tag[8] = {};
    int exitCode = 0;
    unsigned long long outSize = 0, errSize = 0;
    std::string head = reply.substr(0, end);
    // %7s fits the 8-byte tag buffer. The body must hold exactly outSize + errSize bytes, each
    // part at most kLongestPart, so a cut-off or padded reply is rejected.
    if (std::sscanf(head.c_str(), "%7s %d %llu %llu", tag, &exitCode, &outSize, &errSize) != 4 || kReplyTag != tag ||
        outSize > kLongestPart || errSize > kLongestPart || reply.size() - end - 1 != outSize + errSize)
        throw bad();
    LoadReport report;
    report.started = true;
    report.exitCode = exitCode;
    report.out = reply.substr(end + 1, outSize);
    report.err = reply.substr(end + 1 + outSize, errSize);
    return report;
}

} // namespace

LoadSocketServer::LoadSocketServer(const std::filesystem::path& programFolder, LoadRunner runner)
    : m_path(programFolder / kLoadSocketName), m_runner(std::move(runner)),
      m_folder(::open(programFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      m_listen(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)),
      m_wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    // Any of the three descriptors failing to open ends construction with an error before a socket
    // file is made.
    if (!m_folder || !m_listen || !m_wake)
        throw Error(systemError("не удалось создать сокет загрузки " + m_path.string()));
    sockaddr_un address = socketAddress(m_path, m_folder.get());
    // A socket file left by a program that ended without removing it; the caller holds the folder.
    ::unlink(address.sun_path);
    // Only the owner (and root) may connect: the mode is set before the socket listens.
    if (::bind(m_listen.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw Error(systemError("не удалось создать сокет загрузки " + m_path.string()));
    // If chmod or listen fails, the bound file is removed so that clients get no file rather than
    // a socket nobody serves.
    if (::chmod(address.sun_path, 0600) != 0 || ::listen(m_listen.get(), 8) != 0) {
        const std::string error = systemError("не удалось создать сокет загрузки " + m_path.string());
        ::unlink(address.sun_path); // no program answers on it
        throw Error(error);
    }
    // The thread starts last, so run only ever sees a bound, listening socket and a valid wake
    // descriptor.
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

LoadSocketServer::~LoadSocketServer() {
    m_thread.request_stop();
    std::uint64_t one = 1;
    (void)::write(m_wake.get(), &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    sockaddr_un address = socketAddress(m_path, m_folder.get());
    ::unlink(address.sun_path);
}

void LoadSocketServer::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{m_listen.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        // A listening socket that polled ready can still have no connection to accept. accept4
        // then fails and the loop just polls again, so the non-blocking flag keeps run from
        // blocking here.
        UniqueFd client(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (client)
            serve(client.get(), stop);
    }
}

void LoadSocketServer::serve(int client, std::stop_token stop) {
    // The request: one short line, within a few seconds.
    const auto deadline = std::chrono::steady_clock::now() + kRequestTime;
    std::string request;
    // At most the request's length is ever read, and reading stops at the first newline. A client
    // that sends "lo" and then stays silent is dropped when kRequestTime runs out.
    while (request.size() < kRequest.size() && request.find('\n') == std::string::npos) {
        if (!waitReady(client, POLLIN, deadline))
            return;
        char buffer[64];
        ssize_t n = ::recv(client, buffer, std::min(sizeof buffer, kRequest.size() - request.size()), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    if (request != kRequest)
        return;
    LoadReport report = runWaiting(stop);
    // The reply gets a fresh kRequestTime after a load that may have taken minutes. The connection
    // closes when the server's client handle goes at the end of its loop pass, and the client
    // reads up to that close.
    writeAll(client, encodeReport(report), std::chrono::steady_clock::now() + kRequestTime);
}

LoadReport LoadSocketServer::runWaiting(std::stop_token stop) {
    const auto giveUp = std::chrono::steady_clock::now() + kLongestWait;
    std::mutex mutex;
    // The mutex and condition variable are local and exist only to pause. The predicate never
    // holds, so each pause lasts 200 ms unless stop is requested.
    std::condition_variable_any pause;
    for (;;) {
        LoadReport report;
        try {
            // A runner exception counts as a load that started and failed, with exit code 1 and
            // the message as its error text, so it is not retried.
            report = m_runner(stop);
        } catch (const std::exception& e) {
            report.started = true;
            report.exitCode = 1;
            report.err = std::string(e.what()) + "\n";
        }
        if (report.started)
            return report;
        // The retry loop ends when stop is requested or kLongestWait has passed since the first
        // attempt, and the report is returned still marked as not started.
        if (stop.stop_requested() || std::chrono::steady_clock::now() >= giveUp) {
            report.exitCode = 1;
            report.err = "Загрузка не началась: программа занята другой загрузкой или операцией с записями\n";
            return report;
        }
        std::unique_lock lock(mutex);
        pause.wait_for(lock, stop, 200ms, [] { return false; });
    }
}

std::optional<LoadReport> requestLoad(const std::filesystem::path& programFolder, std::chrono::milliseconds limit) {
    UniqueFd folder(::open(programFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // A program folder that cannot be opened is treated the same as no listening program.
    if (!folder)
        return std::nullopt;
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        throw Error(systemError("не удалось создать сокет"));
    sockaddr_un address = socketAddress(programFolder / kLoadSocketName, folder.get());
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // ENOENT means no socket file exists, and ECONNREFUSED means a file left behind with no
        // program listening on it. Both mean no program is running, not an error.
        if (errno == ENOENT || errno == ECONNREFUSED)
            return std::nullopt;
        throw Error(systemError("нет связи с работающей программой через " + std::string(address.sun_path)));
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (!writeAll(socket.get(), kRequest, deadline))
        throw Error(systemError("не удалось попросить работающую программу о загрузке"));
    std::string reply;
    // The reply has no end marker of its own, so reading goes on until the server closes, within
    // the single deadline that also covered sending the request.
    for (;;) {
        if (!waitReady(socket.get(), POLLIN, deadline))
            throw Error("работающая программа не ответила вовремя");
        char buffer[4096];
        ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(systemError("не удалось прочитать ответ работающей программы"));
        if (n == 0)
            break;
        reply.append(buffer, static_cast<std::size_t>(n));
        // The cap is two largest parts plus room for the header, so an endless sender is cut off
        // before decodeReport sees it.
        if (reply.size() > 2 * kLongestPart + 64)
            throw Error("работающая программа ответила не итогами загрузки");
    }
    return decodeReport(reply);
}

} // namespace pt
