// The schedule's thread: loads by the interval, after changes heard in the data folder, again after a refusal.
// A minute lasts 40 ms here.

#include "service/ScheduledLoads.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

using namespace std::chrono_literals;
using pt::LoadReport;
using pt::ScheduledLoads;
using pt::test::TempDir;

namespace {

constexpr auto kMinute = 40ms;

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

} // namespace

TEST(ScheduledLoads, LoadsEveryIntervalUntilSwitchedOff) {
    CountingRunner counter;
    std::atomic<int> reports = 0;
    ScheduledLoads schedule(
        counter.runner(), [&](const LoadReport&) { ++reports; }, kMinute);
    std::this_thread::sleep_for(3 * kMinute);
    EXPECT_EQ(counter.calls(), 0) << "no interval, no change: no load";
    schedule.setInterval(1);
    ASSERT_TRUE(counter.waitForLoads(3));
    schedule.setInterval(0);
    const int loads = counter.loads();
    std::this_thread::sleep_for(5 * kMinute);
    EXPECT_LE(counter.loads(), loads + 1); // one may have been under way
    EXPECT_EQ(reports.load(), counter.loads());
}

TEST(ScheduledLoads, ALoadRefusedWhileBusyIsTriedAgain) {
    CountingRunner counter(2);
    std::atomic<int> reports = 0;
    ScheduledLoads schedule(
        counter.runner(), [&](const LoadReport&) { ++reports; }, kMinute);
    schedule.changeSeen();
    ASSERT_TRUE(counter.waitForLoads(1));
    EXPECT_EQ(counter.calls(), 3);
    // The change was loaded: nothing more is due.
    std::this_thread::sleep_for(4 * kMinute);
    EXPECT_EQ(counter.loads(), 1);
    EXPECT_EQ(reports.load(), 1);
    EXPECT_FALSE(schedule.nextLoad().has_value());
}

TEST(ScheduledLoads, ALoadOutsideTheScheduleRestartsTheInterval) {
    CountingRunner counter;
    ScheduledLoads schedule(counter.runner(), {}, 1h);
    schedule.setInterval(2);
    const auto began = ScheduledLoads::Clock::now() + 1h;
    schedule.loadRan(began);
    EXPECT_EQ(*schedule.nextLoad(), began + 2h);
}

TEST(ScheduledLoads, ReportFilesWrittenInTheWatchedFolderLoadOnceQuiet) {
    TempDir data;
    data.write("pc1/old.txt", "1\n");
    CountingRunner counter;
    ScheduledLoads schedule(counter.runner(), {}, kMinute);
    ASSERT_EQ(schedule.watchFolder(data.path(), isReportName), "");

    // Names the filter refuses bring no load.
    data.write("pc1/agent.log", "x");
    std::this_thread::sleep_for(4 * kMinute);
    EXPECT_EQ(counter.calls(), 0);

    // A file in a folder that existed at the start, then one in a folder made later (written before its watch
    // could begin, and after).
    data.write("pc1/HP.txt", "500\n");
    ASSERT_TRUE(counter.waitForLoads(1));
    data.write("pc2/new/Canon.txt", "20\n");
    ASSERT_TRUE(counter.waitForLoads(2));
    std::this_thread::sleep_for(2 * kMinute);
    data.write("pc2/new/Canon.txt", "30\n");
    ASSERT_TRUE(counter.waitForLoads(3));

    // A rename into place, as the FTP server finishes an upload, and a removal.
    data.write("pc1/upload.part", "600\n");
    std::filesystem::rename(data / "pc1/upload.part", data / "pc1/HP.txt");
    ASSERT_TRUE(counter.waitForLoads(4));
    std::filesystem::remove(data / "pc1/old.txt");
    ASSERT_TRUE(counter.waitForLoads(5));

    // Watching nothing: writes go unheard.
    ASSERT_EQ(schedule.watchFolder({}, isReportName), "");
    // A change heard before still loads once; then nothing is pending.
    for (int i = 0; i < 500 && schedule.nextLoad(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(schedule.nextLoad().has_value());
    const int loads = counter.loads();
    data.write("pc1/HP.txt", "700\n");
    std::this_thread::sleep_for(4 * kMinute);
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
        ScheduledLoads schedule(waiting, {}, kMinute);
        schedule.changeSeen();
        for (int i = 0; i < 500 && !entered; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(entered);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
}

TEST(ScheduledLoads, ADataFolderThatComesLaterOrComesBackIsWatchedAfterTheNextLoad) {
    TempDir home;
    const auto data = home / "data";
    CountingRunner counter;
    ScheduledLoads schedule(counter.runner(), {}, kMinute);
    schedule.setInterval(1);
    EXPECT_NE(schedule.watchFolder(data, isReportName), "");
    EXPECT_FALSE(schedule.isWatching());
    auto waitUntilWatching = [&](bool watching) {
        for (int i = 0; i < 500 && schedule.isWatching() != watching; ++i)
            std::this_thread::sleep_for(10ms);
        return schedule.isWatching() == watching;
    };
    // Made later (a share mounted after the start): watched once a load by the clock has run.
    std::filesystem::create_directories(data / "pc1");
    ASSERT_TRUE(waitUntilWatching(true));
    // Removed: no longer watched; made again: watched again.
    std::filesystem::remove_all(data);
    ASSERT_TRUE(waitUntilWatching(false));
    std::filesystem::create_directories(data / "pc2");
    ASSERT_TRUE(waitUntilWatching(true));
    // And what is written there is heard: with the clock off, the change alone loads.
    schedule.setInterval(0);
    const int loads = counter.loads();
    std::this_thread::sleep_for(2 * kMinute);
    std::ofstream(data / "pc2" / "HP.txt") << "5\n";
    EXPECT_TRUE(counter.waitForLoads(loads + 1));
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
