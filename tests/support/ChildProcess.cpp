/*
 * Runs a program as a child process with pipes on its standard output and error and /dev/null on
 * its input, and collects the output while waiting. pump reads whatever is ready from either pipe.
 * waitForOutput and wait call pump in a loop against a steady_clock deadline, and wait also reaps
 * the child and drains both pipes to end of file. The destructor kills and reaps a child whose
 * exit was never seen, and runProgram chains these steps for a run to completion.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pt::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
    // O_CLOEXEC keeps these pipe ends out of the executed program. dup2 clears the flag on
    // descriptors 1 and 2, so only those copies survive execve.
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // An extra entry replaces the inherited one of its name; "NAME" alone (no '=') removes it.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    // The environment strings are built before fork, so the child side only gathers pointers into
    // them.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const auto& extra : env)
            replaced = replaced || nameOf(extra) == nameOf(entry);
        if (!replaced)
            envStrings.push_back(entry);
    }
    for (const auto& e : env)
        if (e.find('=') != std::string::npos)
            envStrings.push_back(e);
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Standard input comes from /dev/null, so a program that reads input gets end of file
        // instead of waiting.
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : envStrings)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent keeps only the read ends. With the write ends closed above, a read returns 0 once
    // every writer has exited.
    m_outFd = out[0];
    m_errFd = err[0];
}

// An unset m_exit means wait never reaped the child, so it is killed and then reaped with a
// blocking waitpid.
ChildProcess::~ChildProcess() {
    if (!m_exit && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status;
        ::waitpid(m_pid, &status, 0);
    }
    if (m_outFd >= 0)
        ::close(m_outFd);
    if (m_errFd >= 0)
        ::close(m_errFd);
}

// One poll waits up to the limit, then each ready pipe gets at most one read of 4096 bytes, so
// large output takes several calls. A read of 0 at end of file closes the pipe and stores -1,
// which poll skips on later calls.
void ChildProcess::pump(std::chrono::milliseconds limit) {
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    int n = ::poll(fds, 2, static_cast<int>(limit.count()));
    if (n <= 0)
        return;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
            continue;
        ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
            (i == 0 ? m_out : m_err).append(buf, static_cast<std::size_t>(got));
        } else if (got == 0) {
            ::close(fds[i].fd);
            (i == 0 ? m_outFd : m_errFd) = -1;
        }
    }
}

// Searches all output collected so far. Returns false when the deadline passes or standard output
// closes before the text appears, and pumps in slices of at most 100 ms so the deadline is checked
// often.
bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_out.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (m_outFd < 0 && m_errFd < 0))
            return false;
        if (m_outFd < 0) {
            return false;
        }
        pump(std::min(left, std::chrono::milliseconds(100)));
    }
    return true;
}

void ChildProcess::signal(int sig) {
    if (m_pid > 0 && !m_exit)
        ::kill(m_pid, sig);
}

// A child killed by a signal gets 128 plus the signal number, so SIGKILL (9) gives 137. A stored
// exit code makes a repeated call return at once.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_exit) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            return std::nullopt;
        }
        // While a pipe is open, pump serves as the 20 ms pause and also keeps the pipes drained,
        // so a child blocked on a full pipe can still reach its exit.
        if (m_outFd >= 0 || m_errFd >= 0)
            pump(std::chrono::milliseconds(20));
        else
            ::usleep(10000);
    }
    // After the exit, reads until both pipes reach end of file, so the output and errors are
    // complete.
    while (m_outFd >= 0 || m_errFd >= 0)
        pump(std::chrono::milliseconds(100));
    return m_exit;
}

// The child is destroyed on return, after its exit code and output have been copied into the
// result.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds limit,
                     const std::vector<std::string>& env) {
    ChildProcess child(program, args, env);
    RunResult r;
    r.exitCode = child.wait(limit);
    r.out = child.output();
    r.err = child.errors();
    return r;
}

} // namespace pt::test
