#pragma once
// Work that may wait on the network, run on worker threads so that the window never waits: each job's result
// comes back to the window's thread by a queued call. Going away cancels running jobs and waits for them.

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

namespace pt::ui {

class BackgroundJobs {
public:
    /// Results are delivered on the thread of context, which must outlive this object.
    explicit BackgroundJobs(QObject* context) : m_context(context) {}
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    /// Runs work on a new thread, then done(result) on the context's thread. work should watch cancelFlag()
    /// (pass it as the transfers' cancel flag). An exception from work is swallowed and done is not called.
    template <typename R> void run(std::function<R()> work, std::function<void(R)> done) {
        reap();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        QObject* context = m_context;
        std::thread thread([work = std::move(work), done = std::move(done), context, finished] {
            try {
                auto result = std::make_shared<R>(work());
                QMetaObject::invokeMethod(
                    context, [done, result] { done(std::move(*result)); }, Qt::QueuedConnection);
            } catch (...) {
            }
            finished->store(true);
        });
        m_jobs.push_back(Job{std::move(thread), finished});
    }

    /// Set when this object goes; jobs stop at their next check.
    const std::atomic<bool>* cancelFlag() const { return &m_cancel; }
    /// Waits up to the time, or less when cancelled; false when cancelled.
    bool pause(std::chrono::milliseconds time) const;
    /// Jobs not yet finished.
    int running() const;

private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void reap();

    QObject* m_context;
    std::atomic<bool> m_cancel{false};
    std::list<Job> m_jobs;
};

} // namespace pt::ui
