#pragma once
// A file descriptor owned by one object and closed with it.

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace pt {

/// Owns one descriptor (or none: -1) and closes it when dropped or replaced.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    /// Gives the descriptor up without closing it.
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    /// Closes now and tells how that went: 0 or the system's error number (a late write error shows here).
    int close() {
        if (m_fd < 0) {
            return 0;
        }
        return ::close(std::exchange(m_fd, -1)) == 0 ? 0 : errno;
    }

private:
    int m_fd = -1;
};

/// A descriptor just opened, or the system's error number when the open failed.
struct OpenedFd {
    UniqueFd fd;
    int error = 0; ///< errno when `fd` holds nothing
    explicit operator bool() const { return static_cast<bool>(fd); }

    static OpenedFd of(int fd) { return fd >= 0 ? OpenedFd{UniqueFd(fd), 0} : OpenedFd{UniqueFd(), errno}; }
    static OpenedFd failure(int error) { return OpenedFd{UniqueFd(), error}; }
};

} // namespace pt
