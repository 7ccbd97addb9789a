/*
 * Keeps the last load time, the first and last pending change, a change count and a retry time,
 * and computes the next load from them. The caller reports what happened through changeSeen,
 * loadRan and loadRefused, then asks nextLoad or isDue.
 */
#include "service/LoadSchedule.h"

#include <algorithm>

namespace pt {

LoadSchedule::LoadSchedule(TimePoint start, Duration minute) : m_minute(minute), m_lastLoad(start) {}

void LoadSchedule::setInterval(int minutes) {
    m_intervalMinutes = std::clamp(minutes, 0, kLongestInterval);
}

void LoadSchedule::changeSeen(TimePoint when) {
    if (!m_firstChange)
        m_firstChange = when;
    m_lastChange = std::max(m_lastChange, when);
    ++m_changes;
}

void LoadSchedule::loadRan(TimePoint began, std::optional<std::uint64_t> changesAtStart) {
    m_lastLoad = std::max(m_lastLoad, began);
    m_retryAt.reset();
    // A change seen while the load ran may have come too late for it.
    const bool changedWhileRunning = changesAtStart ? m_changes != *changesAtStart : m_lastChange > began;
    // When nothing is new since the load began, the pending change is cleared. Otherwise it moves
    // up to the load's start, so the five-minute cap counts from there.
    if (m_firstChange && !changedWhileRunning)
        m_firstChange.reset();
    else if (m_firstChange)
        m_firstChange = std::max(*m_firstChange, began);
}

void LoadSchedule::loadRefused(TimePoint when) {
    m_retryAt = when + m_minute / kRetriesPerMinute;
}

std::optional<LoadSchedule::TimePoint> LoadSchedule::nextLoad() const {
    std::optional<TimePoint> due;
    if (m_intervalMinutes > 0)
        due = m_lastLoad + m_minute * m_intervalMinutes;
    if (m_firstChange) {
        // For example, with changes at 0:00 and every 30 s after it, the quiet time keeps moving
        // on, but the cap holds the load at 5:00.
        TimePoint quiet = std::min(m_lastChange + m_minute, *m_firstChange + m_minute * kLongestDelay);
        due = due ? std::min(*due, quiet) : quiet;
    }
    // A refusal only delays a load that is already due; it never creates one.
    if (due && m_retryAt)
        due = std::max(*due, *m_retryAt);
    return due;
}

bool LoadSchedule::isDue(TimePoint now) const {
    auto next = nextLoad();
    return next && *next <= now;
}

} // namespace pt
