#pragma once
// A joinable thread with a small stack, so that a thousand idle connections cost little memory.

#include <cstddef>
#include <functional>
#include <memory>

namespace pt::ftp {

/// Runs a function on a new thread whose stack is `stackSize` bytes. Join before dropping it.
class SmallThread {
public:
    static constexpr std::size_t kDefaultStack = 256 * 1024;

    SmallThread() = default;
    /// Raises pt::Error when the system refuses a new thread.
    explicit SmallThread(std::function<void()> body, std::size_t stackSize = kDefaultStack);
    ~SmallThread(); // joins a thread still running
    SmallThread(SmallThread&& other) noexcept;
    SmallThread& operator=(SmallThread&& other) noexcept;
    SmallThread(const SmallThread&) = delete;
    SmallThread& operator=(const SmallThread&) = delete;

    bool joinable() const { return m_started; }
    void join();

private:
    struct Start;
    unsigned long m_handle = 0;
    bool m_started = false;
};

} // namespace pt::ftp
