#pragma once
// Starting and stopping the FTP server without making the caller wait.

#include "settings/FtpSwitch.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace pt::ftp {

/// Hands every start and stop to a worker thread and returns at once, so that a window never waits while a
/// server stops its connections or binds its port. Requests run in the order given. A start that fails does
/// not reach the caller: the switch it wraps keeps the reason in its status, which the caller shows.
class AsyncFtpSwitch : public FtpSwitch {
public:
    explicit AsyncFtpSwitch(FtpSwitch& target);
    ~AsyncFtpSwitch() override; // carries out what was asked, then ends its thread

    void start(const FtpSettings& saved) override;
    void stop() override;
    /// The wrapped switch's state (a request still on its way is not counted).
    bool isRunning() const override { return m_target.isRunning(); }

    /// Waits until every request given so far has run (for an orderly exit and for tests).
    void waitIdle();

private:
    void post(std::optional<FtpSettings> request);
    void run();

    FtpSwitch& m_target;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::optional<FtpSettings>> m_requests; // a start's settings, or nothing for a stop
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace pt::ftp
