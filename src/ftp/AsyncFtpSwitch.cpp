/*
 * Queues start and stop requests under one mutex and runs them one at a time on a worker thread;
 * m_changed wakes both the worker and waitIdle().
 */
#include "ftp/AsyncFtpSwitch.h"

namespace pt::ftp {

// m_thread is declared last, so the queue, mutex and flags exist before run() touches them.
AsyncFtpSwitch::AsyncFtpSwitch(FtpSwitch& target) : m_target(target), m_thread([this] { run(); }) {}

AsyncFtpSwitch::~AsyncFtpSwitch() {
    {
        std::lock_guard lock(m_mutex);
        // run() returns only once the queue is empty, so requests already posted still run before
        // join().
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void AsyncFtpSwitch::start(const FtpSettings& saved) {
    post(saved);
}

void AsyncFtpSwitch::stop() {
    post(std::nullopt);
}

void AsyncFtpSwitch::post(std::optional<FtpSettings> request) {
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(request));
    }
    m_changed.notify_all();
}

void AsyncFtpSwitch::waitIdle() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_requests.empty() && !m_busy; });
}

void AsyncFtpSwitch::run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_quit || !m_requests.empty(); });
        if (m_requests.empty()) {
            return; // asked to quit with nothing left to do
        }
        auto request = std::move(m_requests.front());
        m_requests.pop_front();
        m_busy = true;
        // Unlocked while the switch works, so post() and waitIdle() are not held up by a slow
        // start or stop.
        lock.unlock();
        try {
            if (request) {
                m_target.start(*request);
            } else {
                m_target.stop();
            }
        } catch (...) {
            // The wrapped switch keeps the reason for its status line.
        }
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace pt::ftp
