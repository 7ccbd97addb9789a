/*
 * Converts local moments, day numbers, calendar dates and text into each other, with std::chrono's
 * civil calendar doing the date arithmetic so that a day is a plain integer counted from
 * 1970-01-01. dateOf is the base for both text forms and for the month boundaries. HistoryClock
 * wraps a function that reports the present local moment.
 */
#include "history/CalendarDay.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace pt::history {

namespace chr = std::chrono;

// Example: moment -1 divides to 0 with remainder -1, so the day becomes -1; moment 86399 stays on
// day 0.
Day dayOf(LocalSeconds moment) {
    // Floor division: moments before 1970 fall on the day before, not on day 0.
    Day d = moment / kSecondsPerDay;
    if (moment % kSecondsPerDay < 0)
        --d;
    return d;
}

Day dayFromDate(int year, int month, int day) {
    const chr::year_month_day ymd{chr::year(year), chr::month(static_cast<unsigned>(month)),
                                  chr::day(static_cast<unsigned>(day))};
    return chr::sys_days(ymd).time_since_epoch().count();
}

Date dateOf(Day day) {
    const chr::year_month_day ymd{chr::sys_days(chr::days(day))};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// Length and dash positions are checked first, so number() only reads indices inside the text.
// Digits alone are accepted, so signs and spaces fail, and a month 13 or a February 30 fails
// ymd.ok().
std::optional<Day> parseIsoDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
    if (!y || !m || !d)
        return std::nullopt;
    const chr::year_month_day ymd{chr::year(*y), chr::month(static_cast<unsigned>(*m)),
                                  chr::day(static_cast<unsigned>(*d))};
    if (!ymd.ok())
        return std::nullopt;
    return chr::sys_days(ymd).time_since_epoch().count();
}

std::string isoText(Day day) {
    const Date d = dateOf(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::string shortText(Day day) {
    const Date d = dateOf(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
    return buf;
}

// Example: day 0 gives (0+3)%7 = 3, so Monday is day -3; day -4 gives -1, raised to 6, so Monday
// is day -10.
Day weekStart(Day day) {
    // Day 0 was a Thursday: Monday is 3 days before it.
    std::int64_t sinceMonday = (day + 3) % 7;
    if (sinceMonday < 0)
        sinceMonday += 7;
    return day - sinceMonday;
}

Day monthStart(Day day) {
    const Date d = dateOf(day);
    return dayFromDate(d.year, d.month, 1);
}

// December rolls over to January 1 of the next year, because dayFromDate needs a valid month.
Day nextMonthStart(Day day) {
    const Date d = dateOf(day);
    return d.month == 12 ? dayFromDate(d.year + 1, 1, 1) : dayFromDate(d.year, d.month + 1, 1);
}

// localtime_r splits the present into local fields, and timegm reads them back as if they were
// UTC. The result is local wall-clock seconds with the zone offset already folded in.
HistoryClock HistoryClock::system() {
    return {[] {
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        return static_cast<LocalSeconds>(timegm(&tm));
    }};
}

HistoryClock HistoryClock::fixed(LocalSeconds moment) {
    return {[moment] { return moment; }};
}

} // namespace pt::history
