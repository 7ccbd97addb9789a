#pragma once
// Where the program keeps its files, and the guard that keeps a second program off the same folder.

#include <filesystem>
#include <optional>
#include <string>

namespace pt {

/// The program folder: --home DIR when given (made when missing); else the executable's folder when writable and
/// the program does not run as root (root never writes beside a program that others may run); else the per-user
/// data folder $XDG_DATA_HOME/pagetally-server or ~/.local/share/pagetally-server. Folders it makes are for the
/// user alone (0700). Raises pt::Error with the reason in Russian when none can be had (no home folder either).
std::filesystem::path resolveProgramFolder(const std::optional<std::filesystem::path>& home,
                                           const std::filesystem::path& executable);

/// The name of the single-instance lock file in the program folder.
inline constexpr const char* kInstanceLockName = "pagetally-server.lock";

/// The running program's own file with every link resolved (/proc/self/exe), however it was started (from PATH,
/// a relative path, a symbolic link); `argv0` taken from the working folder only where the system cannot tell.
std::filesystem::path runningExecutable(const std::filesystem::path& argv0);

/// Holds the program folder for this process alone while it lives, by a lock on the file pagetally-server.lock
/// inside it, made for the program's user alone (0600): another local user can neither open nor lock it, so
/// cannot keep the program from starting.
class InstanceLock {
public:
    explicit InstanceLock(const std::filesystem::path& folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    /// False when another program holds the folder.
    bool acquired() const { return m_fd >= 0 && m_acquired; }

private:
    int m_fd = -1;
    bool m_acquired = false;
};

/// "pagetally server уже запущен в папке DIR"
std::string alreadyRunningMessage(const std::filesystem::path& folder);

} // namespace pt
