#pragma once
// The time the schedule's thread reads and waits on: the steady clock, or one that a test moves by hand.

#include "service/LoadSchedule.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

namespace pt {

class ScheduleClock {
public:
    using TimePoint = LoadSchedule::TimePoint;

    virtual ~ScheduleClock() = default;
    virtual TimePoint now() const = 0;
    /// Waits on `wakeup` (with `lock` held on entry and exit) until `ready` holds, stop is asked, or this clock
    /// reaches `until` (without it, no time limit).
    virtual void wait(std::condition_variable_any& wakeup, std::unique_lock<std::mutex>& lock, std::stop_token stop,
                      std::optional<TimePoint> until, const std::function<bool()>& ready) = 0;

    /// The steady clock of the system.
    static ScheduleClock& steady();
};

} // namespace pt
