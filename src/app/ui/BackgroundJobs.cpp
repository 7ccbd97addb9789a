/*
 * Keeps the worker threads that run starts. Finished ones are joined on each new run, and all of
 * them on destruction after the cancel flag is raised.
 */
#include "app/ui/BackgroundJobs.h"

namespace pt::ui {

BackgroundJobs::~BackgroundJobs() {
    m_cancel.store(true);
    for (Job& job : m_jobs)
        job.thread.join();
}

void BackgroundJobs::reap() {
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
}

int BackgroundJobs::running() const {
    int n = 0;
    for (const Job& job : m_jobs)
        n += job.finished->load() ? 0 : 1;
    return n;
}

bool BackgroundJobs::pause(std::chrono::milliseconds time) const {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        if (m_cancel.load())
            return false;
        // Sleeps in slices of at most 20 ms, so a cancellation is seen within one slice; 50 ms
        // sleeps 20, 20, then 10.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), end - std::chrono::steady_clock::now()));
    }
    return !m_cancel.load();
}

} // namespace pt::ui
