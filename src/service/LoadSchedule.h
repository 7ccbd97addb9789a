#pragma once
// When the next scheduled load is due: every N minutes, and once changed report files have been quiet a minute.

#include <chrono>
#include <cstdint>
#include <optional>

namespace pt {

/// The timetable of scheduled loads, as plain arithmetic on time points (no clock, no thread): the caller says
/// what happened and when, and asks when the next load is due.
///
/// - Interval: a load is due `interval` minutes after the last load (or after the schedule began); 0 is off.
/// - Changes: a load is due once a minute has passed without a new change, but at the latest kLongestDelay
///   minutes after the first change not yet loaded, so that files written without pause still get loaded.
/// - A load that could not start (another load or a record operation ran) is tried again kRetryDelay later.
class LoadSchedule {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Duration = Clock::duration;

    /// Minutes after the first change not yet loaded by which the load happens even while changes go on.
    static constexpr int kLongestDelay = 5;
    /// Share of a minute after which a refused load is tried again (5 seconds of a real minute).
    static constexpr int kRetriesPerMinute = 12;

    /// `minute` is how long a minute is (shorter in tests); the schedule begins at `start`.
    LoadSchedule(TimePoint start, Duration minute = std::chrono::minutes(1));

    /// The longest interval taken; a larger one is cut to it (about two years).
    static constexpr int kLongestInterval = 1'000'000;

    /// Loads every `minutes` minutes, counted from the last load; 0 or less switches the interval off.
    void setInterval(int minutes);
    int interval() const { return m_intervalMinutes; }

    /// A report file was written, renamed or removed at `when`.
    void changeSeen(TimePoint when);
    /// A load that began at `began` ended (scheduled or not): changes seen after it began stay pending. Given
    /// the count of changes seen when it began, a change counted since stays pending even when the clock read the
    /// same time for both (a coarse clock, or one that stands still).
    void loadRan(TimePoint began, std::optional<std::uint64_t> changesAtStart = std::nullopt);
    /// How many changes have been seen so far.
    std::uint64_t changesSeen() const { return m_changes; }
    /// A due load could not start at `when`.
    void loadRefused(TimePoint when);

    /// When the next load is due; nothing when none is planned.
    std::optional<TimePoint> nextLoad() const;
    bool isDue(TimePoint now) const;
    bool changePending() const { return m_firstChange.has_value(); }

private:
    Duration m_minute;
    int m_intervalMinutes = 0;
    TimePoint m_lastLoad;
    std::optional<TimePoint> m_firstChange;
    TimePoint m_lastChange;
    std::uint64_t m_changes = 0;
    std::optional<TimePoint> m_retryAt;
};

} // namespace pt
