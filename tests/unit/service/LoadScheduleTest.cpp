// When scheduled loads fall due: by the interval, after changes have been quiet a minute, and after a refusal.

#include "service/LoadSchedule.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using pt::LoadSchedule;
using namespace std::chrono_literals;

namespace {

// Steps of a case, in minutes (fractions as seconds) after the schedule began.
struct Step {
    // Each kind maps to one schedule call in the loop below.
    enum Kind { Interval, Change, Ran, Refused } kind;
    std::chrono::seconds at;
    int minutes = 0; // for Interval
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // The due time is an offset from the start.
    std::optional<std::chrono::seconds> due; ///< nothing: no load planned
};

} // namespace

// Quiet minute: changes at 0, 40 and 80 seconds give 80 + 60 = 140 seconds. Cap: the last change
// at 290 seconds would give 350, but the load comes five minutes after the first change, at 300. A
// change at 30 seconds, after a load began at 20, stays pending, giving 90. A refusal at 60
// seconds retries at 65. An interval of 1 with a load at 61 seconds gives 121.
TEST(LoadSchedule, NextLoadAfterEachKindOfEvent) {
    const std::vector<Case> cases = {
        {"nothing set: no load", {}, std::nullopt},
        {"interval counts from the start", {{Step::Interval, 0s, 60}}, 60min},
        {"interval 0 is off", {{Step::Interval, 0s, 0}}, std::nullopt},
        {"a negative interval is off", {{Step::Interval, 0s, -5}}, std::nullopt},
        {"interval counts from the last load", {{Step::Interval, 0s, 10}, {Step::Ran, 7min}}, 17min},
        {"a change loads a minute later", {{Step::Change, 30s}}, 90s},
        {"a change before the interval ends loads first", {{Step::Interval, 0s, 60}, {Step::Change, 5min}}, 6min},
        {"each change restarts the quiet minute", {{Step::Change, 0s}, {Step::Change, 40s}, {Step::Change, 80s}}, 140s},
        {"changes without pause load at most five minutes after the first",
         {{Step::Change, 0s},
          {Step::Change, 50s},
          {Step::Change, 100s},
          {Step::Change, 150s},
          {Step::Change, 200s},
          {Step::Change, 250s},
          {Step::Change, 290s}},
         5min},
        {"a load takes the changes seen before it began", {{Step::Change, 10s}, {Step::Ran, 20s}}, std::nullopt},
        {"a change seen while the load ran stays pending",
         {{Step::Change, 10s}, {Step::Change, 30s}, {Step::Ran, 20s}},
         90s},
        {"a refused load is tried again five seconds later", {{Step::Change, 0s}, {Step::Refused, 60s}}, 65s},
        {"a refusal does not bring a later load forward", {{Step::Interval, 0s, 10}, {Step::Refused, 1s}}, 10min},
        {"a load clears the refusal", {{Step::Interval, 0s, 1}, {Step::Refused, 60s}, {Step::Ran, 61s}}, 121s},
        {"a very large interval is cut, not overflowed",
         {{Step::Interval, 0s, 2'000'000'000}},
         std::chrono::minutes(LoadSchedule::kLongestInterval)},
    };
    // The schedule starts well after the clock's zero, not at it.
    const auto start = LoadSchedule::TimePoint{} + 1000h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadSchedule schedule(start);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Interval:
                schedule.setInterval(step.minutes);
                break;
            case Step::Change:
                schedule.changeSeen(start + step.at);
                break;
            case Step::Ran:
                schedule.loadRan(start + step.at);
                break;
            case Step::Refused:
                schedule.loadRefused(start + step.at);
                break;
            }
        }
        auto next = schedule.nextLoad();
        ASSERT_EQ(next.has_value(), c.due.has_value());
        if (c.due) {
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*next - start).count(), c.due->count());
            // The due moment is exact: a millisecond earlier is not yet due.
            EXPECT_FALSE(schedule.isDue(*next - 1ms));
            EXPECT_TRUE(schedule.isDue(*next));
        }
    }
}

// With a 60 ms minute, an interval of 3 is 180 ms, a change at 10 ms loads at 70 ms, and the retry
// after a refusal comes a twelfth of the minute later, at 75 ms.
TEST(LoadSchedule, AShortMinuteScalesEveryDelay) {
    const auto start = LoadSchedule::TimePoint{} + 1h;
    LoadSchedule schedule(start, 60ms);
    schedule.setInterval(3);
    EXPECT_EQ(*schedule.nextLoad() - start, 180ms);
    schedule.changeSeen(start + 10ms);
    EXPECT_EQ(*schedule.nextLoad() - start, 70ms);
    schedule.loadRefused(start + 70ms);
    EXPECT_EQ(*schedule.nextLoad() - start, 75ms);
}

// A clock that reads the same time when a load begins and when a change comes in during it (a coarse clock, or a
// clock that stands still): the count of changes tells that the change came too late for the load.
TEST(LoadSchedule, AChangeCountedWhileTheLoadRanStaysPendingWhateverTheClockReads) {
    // The change count taken when the load begins, passed to `loadRan`, decides whether a change
    // came too late, even when both events read the same time.
    const auto start = LoadSchedule::TimePoint{} + 1h;
    for (const bool changeDuringLoad : {false, true}) {
        SCOPED_TRACE(changeDuringLoad ? "a change during the load" : "no change during the load");
        LoadSchedule schedule(start);
        schedule.changeSeen(start);
        const auto began = start + 1min;
        const std::uint64_t atStart = schedule.changesSeen();
        if (changeDuringLoad)
            schedule.changeSeen(began);
        schedule.loadRan(began, atStart);
        EXPECT_EQ(schedule.changePending(), changeDuringLoad);
        if (changeDuringLoad) {
            // The late change loads one quiet minute after the load began.
            EXPECT_EQ(*schedule.nextLoad(), began + 1min);
        }
    }
}
