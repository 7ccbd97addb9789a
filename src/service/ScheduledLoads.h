#pragma once
// Runs the scheduled loads: every N minutes and once changed report files have been quiet for a minute.

#include "service/FolderWatcher.h"
#include "service/LoadReport.h"
#include "service/LoadSchedule.h"
#include "service/ScheduleClock.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pt {

/// A thread that waits for the next load of a LoadSchedule and runs it through the runner; a load refused because
/// something else runs is tried again a little later. Changes are heard from a FolderWatcher on the data folder
/// and from changeSeen(). All members may be called from any thread.
class ScheduledLoads {
public:
    using Clock = LoadSchedule::Clock;

    /// `minute` is how long a minute is (shorter in tests). onReport hears every load that started, on the
    /// schedule's thread. The clock (which must outlive the schedule) is the steady one, or a test's.
    explicit ScheduledLoads(LoadRunner runner, std::function<void(const LoadReport&)> onReport = {},
                            Clock::duration minute = std::chrono::minutes(1),
                            ScheduleClock& clock = ScheduleClock::steady());
    ~ScheduledLoads();
    ScheduledLoads(const ScheduledLoads&) = delete;
    ScheduledLoads& operator=(const ScheduledLoads&) = delete;

    /// Loads every `minutes` minutes, counted from the last load; 0 or less: no loads by the clock.
    void setInterval(int minutes);
    /// Watches this data folder for report files whose names pass the filter, in place of the folder watched
    /// before; an empty path watches nothing. Returns the reason when the folder cannot be watched, empty
    /// otherwise. A folder that cannot be watched, or that goes away later, is watched anew after each load by
    /// the clock once it can be.
    std::string watchFolder(const std::filesystem::path& folder, FolderWatcher::NameFilter filter);
    /// True while the data folder is watched.
    bool isWatching() const;
    /// A report file changed now.
    void changeSeen();
    /// A load that began at `began` (on this schedule's clock) ran outside the schedule (the button, a second
    /// program).
    void loadRan(Clock::time_point began);

    /// When the next load is due; nothing when none is planned.
    std::optional<Clock::time_point> nextLoad() const;

private:
    void run(std::stop_token stop);
    void poke();
    /// Watches the wanted folder again when its watch failed or was lost.
    void watchAgainIfLost();

    ScheduleClock& m_clock;
    LoadRunner m_runner;
    std::function<void(const LoadReport&)> m_onReport;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_wakeup;
    bool m_poked = false;
    LoadSchedule m_schedule;
    std::mutex m_watchMutex; // one change of the watched folder at a time; taken before m_mutex
    std::filesystem::path m_wantedFolder;
    FolderWatcher::NameFilter m_filter;
    std::unique_ptr<FolderWatcher> m_watcher;
    std::jthread m_thread; // last: stops and joins before the members it uses go
};

} // namespace pt
