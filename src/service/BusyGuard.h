#pragma once
// The one guard that keeps loads and record operations from running at the same time.

#include <mutex>
#include <optional>
#include <string>

namespace pt {

/// Held while a load or a record operation runs, from whichever thread or window started it. Whoever finds it
/// held does not start: a button ignores the press, a scheduled load tries again a little later.
class BusyGuard {
public:
    /// Holds the guard until it goes out of scope.
    class Hold {
    public:
        Hold(Hold&& other) noexcept : m_guard(other.m_guard) { other.m_guard = nullptr; }
        Hold& operator=(Hold&&) = delete;
        ~Hold() {
            if (m_guard)
                m_guard->release();
        }

    private:
        friend class BusyGuard;
        explicit Hold(BusyGuard* guard) : m_guard(guard) {}
        BusyGuard* m_guard;
    };

    /// Takes the guard for `what` ("load", "cartridge replacement"); nothing when something else holds it.
    std::optional<Hold> tryHold(std::string what) {
        std::lock_guard lock(m_mutex);
        if (m_held)
            return std::nullopt;
        m_held = true;
        m_what = std::move(what);
        return Hold(this);
    }
    bool isHeld() const {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    /// What holds the guard now; empty when free.
    std::string holder() const {
        std::lock_guard lock(m_mutex);
        return m_held ? m_what : std::string();
    }

private:
    void release() {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_what.clear();
    }

    mutable std::mutex m_mutex;
    bool m_held = false;
    std::string m_what;
};

} // namespace pt
