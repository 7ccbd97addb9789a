/*
 * Runs a command as a child process and collects its standard output and error, polling both pipes
 * until each reaches end of file or the time limit passes. A child still running at the limit is
 * killed, and the child is always reaped before the result is returned. The other helpers check
 * whether a socket can bind on ::1 and locate the probe script and Python interpreter.
 */
#include "EndToEndProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace pt::test {

namespace {

// Closes a descriptor at the end of its scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    ProcessResult result;
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        result.err = "pipe failed";
        return result;
    }
    // Wrapping all four pipe ends makes every later return close them.
    Fd outRead(outPipe[0]), outWrite(outPipe[1]), errRead(errPipe[0]), errWrite(errPipe[1]);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    // The child swaps in /dev/null as standard input and the pipes as output; dup2 clears
    // close-on-exec on descriptors 0 to 2, so only those copies survive exec. Exit code 127
    // reports that execvp failed.
    if (pid == 0) {
        const int nullIn = ::open("/dev/null", O_RDONLY);
        ::dup2(nullIn, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // The parent must drop its write ends, or read would never return 0 and the loop would run
    // until the deadline even after the child exited.
    outWrite.reset();
    errWrite.reset();
    if (pid < 0) {
        result.err = "fork failed";
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool outOpen = true;
    bool errOpen = true;
    char buffer[4096];
    while (outOpen || errOpen) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        // A descriptor of -1 makes poll skip that entry, so a stream already at end of file is no
        // longer watched.
        pollfd fds[2] = {{outOpen ? outRead.get() : -1, POLLIN, 0}, {errOpen ? errRead.get() : -1, POLLIN, 0}};
        // EINTR just repeats the loop with a fresh remaining time; any other poll error stops
        // reading.
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // A read interrupted by a signal keeps the stream open; end of file or any other error
            // closes it.
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                (i == 0 ? outOpen : errOpen) = false;
            }
        }
    }
    if (result.timedOut) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    // The pipes closed, so the child is ending; after a kill it ends at once.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, including the kill on timeout, reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool ipv6LoopbackWorks() {
    Fd s(::socket(AF_INET6, SOCK_STREAM, 0));
    if (s.get() < 0) {
        return false;
    }
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    return ::bind(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::string ftpProbeScript() {
    return (std::filesystem::path(PT_TEST_DATA).parent_path() / "support/ftp_probe.py").string();
}

std::string python() {
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

} // namespace pt::test
