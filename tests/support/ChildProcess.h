#pragma once
// A program run by a test: its standard output and error are read through pipes, every wait has a limit.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pt::test {

class ChildProcess {
public:
    /// Starts the program with its arguments (no shell) and this process's environment. Extra environment entries
    /// are "NAME=value", which replaces an inherited NAME, or "NAME", which removes it.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {});
    ~ChildProcess(); // kills the child when it still runs

    /// Waits until standard output holds a line containing the text; false at the time limit or at exit.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit);
    /// Sends a signal.
    void signal(int sig);
    /// Waits for the exit; the exit code, or nothing at the time limit (the child is then killed).
    std::optional<int> wait(std::chrono::milliseconds limit);

    const std::string& output() const { return m_out; }
    const std::string& errors() const { return m_err; }

private:
    void pump(std::chrono::milliseconds limit);

    int m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    std::string m_out;
    std::string m_err;
    std::optional<int> m_exit;
};

/// Runs a program to its end within the limit: exit code (or nothing at the limit), with its output.
struct RunResult {
    std::optional<int> exitCode;
    std::string out;
    std::string err;
};
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds limit,
                     const std::vector<std::string>& env = {});

} // namespace pt::test
