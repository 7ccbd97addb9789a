#pragma once
// An advisory lock on a file beside a table, held through an open descriptor that closes with its owner.

#include "common/UniqueFd.h"

#include <filesystem>

namespace pt {

/// A lock file held shared (many readers) or exclusive (one holder). Separate LockFile objects conflict with
/// each other even inside one process, because each has its own open file description.
class LockFile {
public:
    explicit LockFile(std::filesystem::path path) : m_path(std::move(path)) {}
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    /// Takes the lock without waiting; false when another holder's lock is in the way. Taking it again in the
    /// other mode converts it; a failed conversion keeps the shared lock held before. Raises pt::Error when the
    /// lock file cannot be made.
    bool tryLock(bool exclusive);
    void unlock();
    bool isLocked() const { return static_cast<bool>(m_fd); }
    bool isExclusive() const { return m_fd && m_exclusive; }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    UniqueFd m_fd; ///< closing it drops the lock
    bool m_exclusive = false;
};

} // namespace pt
