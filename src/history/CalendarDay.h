#pragma once
// Days of the local calendar as plain numbers, and the history's clock.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pt::history {

/// A moment of local wall-clock time: seconds since 1970-01-01 00:00 of the local calendar. Counting local time
/// directly keeps every day exactly 86,400 seconds long, so a record's day never depends on the time zone.
using LocalSeconds = std::int64_t;

/// A day of the local calendar: days since 1970-01-01 (a Thursday).
using Day = std::int64_t;

inline constexpr std::int64_t kSecondsPerDay = 86400;

/// The day a moment falls on.
Day dayOf(LocalSeconds moment);
/// The day of a calendar date (month 1..12, day 1..31); the date must be valid.
Day dayFromDate(int year, int month, int day);
struct Date {
    int year = 1970, month = 1, day = 1;
};
Date dateOf(Day day);
/// "YYYY-MM-DD" read strictly (a real date, four-digit year); empty when the text is not one.
std::optional<Day> parseIsoDay(std::string_view text);
std::string isoText(Day day);
/// Local "DD.MM.YYYY".
std::string shortText(Day day);
/// Monday of the day's week.
Day weekStart(Day day);
/// The first day of the day's month.
Day monthStart(Day day);
/// The first day of the month after the day's month.
Day nextMonthStart(Day day);

/// Where the history takes "now" from; tests put in a clock of their own.
struct HistoryClock {
    std::function<LocalSeconds()> now;
    /// The system's clock in the local time zone.
    static HistoryClock system();
    /// A clock that always reads the given moment.
    static HistoryClock fixed(LocalSeconds moment);
};

} // namespace pt::history
