// The schedule's thread: loads by the interval, after changes heard in the data folder, again after a refusal.
// The schedule runs on a clock the test moves by hand, so no test waits for time to pass.

#include "service/ScheduledLoads.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using pt::LoadReport;
using pt::ScheduledLoads;
using pt::test::TempDir;

namespace {

constexpr auto kMinute = std::chrono::minutes(1);

// A clock that stands still until the test moves it; moving it wakes the schedule's thread.
class ManualClock final : public pt::ScheduleClock {
public:
    TimePoint now() const override { return TimePoint(TimePoint::duration(m_ticks.load())); }
    void wait(std::condition_variable_any& wakeup, std::unique_lock<std::mutex>& lock, std::stop_token stop,
              std::optional<TimePoint> until, const std::function<bool()>& ready) override {
        {
            std::lock_guard guard(m_guard);
            m_wakeup = &wakeup;
            m_mutex = lock.mutex();
        }
        wakeup.wait(lock, stop, [&] { return ready() || (until && now() >= *until); });
    }
    /// Moves the clock on, under the schedule's own lock, so that its thread cannot miss the move.
    void advance(TimePoint::duration by) {
        std::condition_variable_any* wakeup = nullptr;
        std::mutex* mutex = nullptr;
        {
            std::lock_guard guard(m_guard);
            wakeup = m_wakeup;
            mutex = m_mutex;
        }
        if (!mutex) {
            m_ticks += by.count();
            return;
        }
        std::lock_guard lock(*mutex);
        m_ticks += by.count();
        wakeup->notify_all();
    }

private:
    std::atomic<TimePoint::rep> m_ticks{TimePoint::duration(std::chrono::hours(1000)).count()};
    std::mutex m_guard;
    std::condition_variable_any* m_wakeup = nullptr;
    std::mutex* m_mutex = nullptr;
};

// Counts the loads a schedule runs; the first `refusals` calls find the program busy.
class CountingRunner {
public:
    explicit CountingRunner(int refusals = 0) : m_refusals(refusals) {}

    pt::LoadRunner runner() {
        return [this](std::stop_token) {
            std::lock_guard lock(m_mutex);
            ++m_calls;
            LoadReport report;
            report.started = m_calls > m_refusals;
            if (report.started)
                ++m_loads;
            m_changed.notify_all();
            return report;
        };
    }
    /// Waits until at least n loads ran; false at the limit.
    bool waitForLoads(int n, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_loads >= n; });
    }
    int loads() {
        std::lock_guard lock(m_mutex);
        return m_loads;
    }
    int calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_refusals;
    int m_calls = 0;
    int m_loads = 0;
};

bool isReportName(std::string_view name) {
    return name.size() > 4 && name.substr(name.size() - 4) == ".txt";
}

// Waits, within a bound, for a state that another thread (the schedule's or the folder watcher's) brings about.
template <typename Predicate> bool eventually(Predicate ready, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Once a change is heard, moves the clock a minute at a time until the schedule has run n loads.
bool loadsOnceQuiet(ManualClock& clock, ScheduledLoads& schedule, CountingRunner& counter, int n) {
    for (int i = 0; i < 10 && counter.loads() < n; ++i) {
        if (!eventually([&] { return schedule.nextLoad().has_value() || counter.loads() >= n; }))
            return false;
        clock.advance(kMinute);
        counter.waitForLoads(n, 2s);
    }
    return counter.loads() >= n;
}

} // namespace

TEST(ScheduledLoads, LoadsEveryIntervalUntilSwitchedOff) {
    ManualClock clock;
    CountingRunner counter;
    std::atomic<int> reports = 0;
    {
        ScheduledLoads schedule(
            counter.runner(), [&](const LoadReport&) { ++reports; }, kMinute, clock);
        clock.advance(3 * kMinute);
        EXPECT_FALSE(schedule.nextLoad().has_value()) << "no interval, no change: no load";
        EXPECT_EQ(counter.calls(), 0);
        schedule.setInterval(1);
        ASSERT_TRUE(counter.waitForLoads(1)); // due since the start
        for (int n = 2; n <= 3; ++n) {
            clock.advance(kMinute);
            ASSERT_TRUE(counter.waitForLoads(n));
        }
        schedule.setInterval(0);
        EXPECT_FALSE(schedule.nextLoad().has_value());
        clock.advance(5 * kMinute);
        EXPECT_EQ(counter.loads(), 3);
    }
    EXPECT_EQ(reports.load(), 3);
}

TEST(ScheduledLoads, ALoadRefusedWhileBusyIsTriedAgain) {
    ManualClock clock;
    CountingRunner counter(2);
    std::atomic<int> reports = 0;
    {
        ScheduledLoads schedule(
            counter.runner(), [&](const LoadReport&) { ++reports; }, kMinute, clock);
        schedule.changeSeen();
        EXPECT_EQ(*schedule.nextLoad(), clock.now() + kMinute);
        clock.advance(kMinute);
        // Each refusal plans the next try five seconds (a twelfth of a minute) later.
        for (int refused = 1; refused <= 2; ++refused) {
            ASSERT_TRUE(eventually([&] {
                auto next = schedule.nextLoad();
                return counter.calls() == refused && next && *next > clock.now();
            }));
            EXPECT_EQ(*schedule.nextLoad(), clock.now() + 5s);
            clock.advance(5s);
        }
        ASSERT_TRUE(counter.waitForLoads(1));
        // The change was loaded: nothing more is due.
        ASSERT_TRUE(eventually([&] { return !schedule.nextLoad().has_value(); }));
        clock.advance(4 * kMinute);
        EXPECT_EQ(counter.calls(), 3);
    }
    EXPECT_EQ(counter.loads(), 1);
    EXPECT_EQ(reports.load(), 1);
}

TEST(ScheduledLoads, ALoadOutsideTheScheduleRestartsTheInterval) {
    ManualClock clock;
    CountingRunner counter;
    ScheduledLoads schedule(counter.runner(), {}, 1h, clock);
    schedule.setInterval(2);
    const auto began = clock.now() + 1h;
    schedule.loadRan(began);
    EXPECT_EQ(*schedule.nextLoad(), began + 2h);
}

TEST(ScheduledLoads, ReportFilesWrittenInTheWatchedFolderLoadOnceQuiet) {
    TempDir data;
    data.write("pc1/old.txt", "1\n");
    ManualClock clock;
    CountingRunner counter;
    ScheduledLoads schedule(counter.runner(), {}, kMinute, clock);
    ASSERT_EQ(schedule.watchFolder(data.path(), isReportName), "");

    // Names the filter refuses bring no load.
    data.write("pc1/agent.log", "x");
    EXPECT_FALSE(eventually([&] { return schedule.nextLoad().has_value(); }, 300ms));
    EXPECT_EQ(counter.calls(), 0);

    // A file in a folder that existed at the start, then one in a folder made later (written before its watch
    // could begin, and after).
    data.write("pc1/HP.txt", "500\n");
    ASSERT_TRUE(loadsOnceQuiet(clock, schedule, counter, 1));
    data.write("pc2/new/Canon.txt", "20\n");
    ASSERT_TRUE(loadsOnceQuiet(clock, schedule, counter, 2));
    data.write("pc2/new/Canon.txt", "30\n");
    ASSERT_TRUE(loadsOnceQuiet(clock, schedule, counter, 3));

    // A rename into place, as the FTP server finishes an upload, and a removal.
    data.write("pc1/upload.part", "600\n");
    std::filesystem::rename(data / "pc1/upload.part", data / "pc1/HP.txt");
    ASSERT_TRUE(loadsOnceQuiet(clock, schedule, counter, 4));
    std::filesystem::remove(data / "pc1/old.txt");
    ASSERT_TRUE(loadsOnceQuiet(clock, schedule, counter, 5));

    // Watching nothing: writes go unheard. A change heard before still loads once; then nothing is pending.
    ASSERT_EQ(schedule.watchFolder({}, isReportName), "");
    if (schedule.nextLoad())
        clock.advance(kMinute);
    ASSERT_TRUE(eventually([&] { return !schedule.nextLoad().has_value(); }));
    const int loads = counter.loads();
    data.write("pc1/HP.txt", "700\n");
    EXPECT_FALSE(eventually([&] { return schedule.nextLoad().has_value(); }, 300ms));
    clock.advance(4 * kMinute);
    EXPECT_EQ(counter.loads(), loads);
}

TEST(ScheduledLoads, AFolderThatCannotBeWatchedIsReported) {
    TempDir home;
    CountingRunner counter;
    ScheduledLoads schedule(counter.runner(), {}, kMinute);
    EXPECT_NE(schedule.watchFolder(home / "missing", isReportName), "");
}

TEST(ScheduledLoads, StopsWhileItsRunnerWaits) {
    std::atomic<bool> entered = false;
    auto waiting = [&](std::stop_token stop) {
        entered = true;
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait_for(lock, stop, 30s, [] { return false; });
        return LoadReport{};
    };
    const auto begun = std::chrono::steady_clock::now();
    {
        ManualClock clock;
        ScheduledLoads schedule(waiting, {}, kMinute, clock);
        schedule.changeSeen();
        clock.advance(kMinute);
        ASSERT_TRUE(eventually([&] { return entered.load(); }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
}

TEST(ScheduledLoads, ADataFolderThatComesLaterOrComesBackIsWatchedAfterTheNextLoad) {
    TempDir home;
    const auto data = home / "data";
    ManualClock clock;
    CountingRunner counter;
    ScheduledLoads schedule(counter.runner(), {}, kMinute, clock);
    schedule.setInterval(1);
    EXPECT_NE(schedule.watchFolder(data, isReportName), "");
    EXPECT_FALSE(schedule.isWatching());
    // A load by the clock each minute; after each, a lost folder is watched anew when it can be.
    auto watchingAfterLoads = [&](bool watching) {
        for (int i = 0; i < 5 && schedule.isWatching() != watching; ++i) {
            const int loads = counter.loads();
            clock.advance(kMinute);
            counter.waitForLoads(loads + 1, 2s);
            eventually([&] { return schedule.isWatching() == watching; }, 500ms);
        }
        return schedule.isWatching() == watching;
    };
    // Made later (a share mounted after the start): watched once a load by the clock has run.
    std::filesystem::create_directories(data / "pc1");
    ASSERT_TRUE(watchingAfterLoads(true));
    // Removed: no longer watched; made again: watched again.
    std::filesystem::remove_all(data);
    ASSERT_TRUE(eventually([&] { return !schedule.isWatching(); }));
    std::filesystem::create_directories(data / "pc2");
    ASSERT_TRUE(watchingAfterLoads(true));
    // And what is written there is heard: with the clock off, the change alone loads.
    schedule.setInterval(0);
    const int loads = counter.loads();
    std::ofstream(data / "pc2" / "HP.txt") << "5\n";
    EXPECT_TRUE(loadsOnceQuiet(clock, schedule, counter, loads + 1));
}

// The watcher reads no deeper than the load: a chain of folders past that is passed over, and a report written
// within the levels is still heard.
TEST(FolderWatcherDepth, FoldersDeeperThanTheMostLevelsAreNotWatched) {
    TempDir dir;
    std::filesystem::path chain = dir / "data";
    for (int level = 1; level <= pt::FolderWatcher::kMostLevels + 5; ++level)
        chain /= "d";
    std::filesystem::create_directories(chain);
    std::atomic<int> changes{0};
    pt::FolderWatcher watcher(
        dir / "data", [](std::string_view name) { return name.ends_with(".txt"); }, [&] { ++changes; });
    EXPECT_EQ(watcher.foldersTooDeep(), 1u);
    std::filesystem::path deepest = dir / "data";
    for (int level = 1; level <= pt::FolderWatcher::kMostLevels; ++level)
        deepest /= "d";
    std::ofstream(deepest / "HP.txt") << "1\n";
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (changes.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_GT(changes.load(), 0);
    // A folder made below the deepest watched one is passed over too.
    std::filesystem::create_directory(deepest / "deeper");
    const auto later = std::chrono::steady_clock::now() + 5s;
    while (watcher.foldersTooDeep() < 2 && std::chrono::steady_clock::now() < later)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(watcher.foldersTooDeep(), 2u);
}
