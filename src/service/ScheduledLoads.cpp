/*
 * Runs loads on a schedule on a thread of its own and shares the schedule's state with callers on
 * other threads. m_mutex guards the schedule, the poke flag and the watcher. Each change to them
 * ends in poke, which wakes the wait inside run so that run reads nextLoad again. Changing the
 * watched folder takes m_watchMutex before m_mutex, and an old watcher is destroyed without
 * m_mutex held. ScheduleClock::steady supplies the real clock, and a test passes its own clock to
 * move time by hand.
 */
#include "service/ScheduledLoads.h"

#include <exception>

namespace pt {

ScheduleClock& ScheduleClock::steady() {
    class Steady final : public ScheduleClock {
    public:
        TimePoint now() const override { return LoadSchedule::Clock::now(); }
        void wait(std::condition_variable_any& wakeup, std::unique_lock<std::mutex>& lock, std::stop_token stop,
                  std::optional<TimePoint> until, const std::function<bool()>& ready) override {
            if (until)
                wakeup.wait_until(lock, stop, *until, ready);
            else
                wakeup.wait(lock, stop, ready);
        }
    };
    // The function-local static means every caller shares one steady clock, created on first use.
    static Steady clock;
    return clock;
}

ScheduledLoads::ScheduledLoads(LoadRunner runner, std::function<void(const LoadReport&)> onReport,
                               Clock::duration minute, ScheduleClock& clock)
    : m_clock(clock), m_runner(std::move(runner)), m_onReport(std::move(onReport)),
      m_schedule(clock.now(), minute),
      m_thread([this](std::stop_token stop) { run(stop); }) {}

ScheduledLoads::~ScheduledLoads() {
    // The schedule's thread may watch the folder anew after a load: it ends first. The watcher calls
    // changeSeen() from its own thread: it goes next.
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
    std::unique_ptr<FolderWatcher> watcher;
    {
        std::lock_guard lock(m_mutex);
        watcher = std::move(m_watcher);
    }
    watcher.reset();
}

void ScheduledLoads::poke() {
    // This does not lock; each caller holds m_mutex, and the wait predicate in run reads m_poked
    // under the same lock.
    m_poked = true;
    m_wakeup.notify_all();
}

void ScheduledLoads::setInterval(int minutes) {
    std::lock_guard lock(m_mutex);
    m_schedule.setInterval(minutes);
    poke();
}

std::string ScheduledLoads::watchFolder(const std::filesystem::path& folder, FolderWatcher::NameFilter filter) {
    std::lock_guard change(m_watchMutex);
    std::unique_ptr<FolderWatcher> old;
    {
        std::lock_guard lock(m_mutex);
        old = std::move(m_watcher);
        m_wantedFolder = folder;
        m_filter = filter;
    }
    // If the new folder cannot be watched, m_wantedFolder stays set, so watchAgainIfLost tries it
    // again after later loads.
    old.reset(); // outside m_mutex: its thread may be waiting for it in changeSeen()
    if (folder.empty())
        return {};
    std::unique_ptr<FolderWatcher> watcher;
    try {
        watcher = std::make_unique<FolderWatcher>(folder, std::move(filter), [this] { changeSeen(); });
    } catch (const std::exception& e) {
        return e.what();
    }
    std::lock_guard lock(m_mutex);
    m_watcher = std::move(watcher);
    return {};
}

bool ScheduledLoads::isWatching() const {
    std::lock_guard lock(m_mutex);
    return m_watcher && m_watcher->watchesFolder();
}

void ScheduledLoads::watchAgainIfLost() {
    std::filesystem::path folder;
    FolderWatcher::NameFilter filter;
    {
        std::lock_guard lock(m_mutex);
        if (m_wantedFolder.empty() || (m_watcher && m_watcher->watchesFolder()))
            return;
        folder = m_wantedFolder;
        filter = m_filter;
    }
    // The copies are taken under the lock and watchFolder is called without it, because
    // watchFolder takes m_watchMutex and then m_mutex itself.
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        watchFolder(folder, std::move(filter));
}

void ScheduledLoads::changeSeen() {
    std::lock_guard lock(m_mutex);
    m_schedule.changeSeen(m_clock.now());
    poke();
}

void ScheduledLoads::loadRan(Clock::time_point began) {
    std::lock_guard lock(m_mutex);
    m_schedule.loadRan(began);
    poke();
}

std::optional<ScheduledLoads::Clock::time_point> ScheduledLoads::nextLoad() const {
    std::lock_guard lock(m_mutex);
    return m_schedule.nextLoad();
}

void ScheduledLoads::run(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        // The flag is cleared before nextLoad is read, so any poke after this point ends the
        // coming wait.
        m_poked = false;
        auto next = m_schedule.nextLoad();
        if (!next || m_clock.now() < *next) {
            m_clock.wait(m_wakeup, lock, stop, next, [this] { return m_poked; });
            continue;
        }
        const auto began = m_clock.now();
        // The change count is read under the same lock as began and handed to loadRan afterwards,
        // so changes counted during the load are not part of this value.
        const std::uint64_t changes = m_schedule.changesSeen();
        // The lock is released for the load so that changeSeen, setInterval and nextLoad do not
        // block for its length; watchAgainIfLost also needs it released.
        lock.unlock();
        LoadReport report;
        try {
            report = m_runner(stop);
        } catch (const std::exception& e) {
            report.started = true;
            report.exitCode = 1;
            // A runner exception counts as a started load, so onReport hears it and loadRan
            // records it rather than scheduling a retry.
            report.err = e.what();
        }
        if (report.started && m_onReport)
            m_onReport(report);
        watchAgainIfLost();
        lock.lock();
        if (report.started)
            m_schedule.loadRan(began, changes);
        else
            m_schedule.loadRefused(m_clock.now());
    }
}

} // namespace pt
