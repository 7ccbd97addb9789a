#pragma once
// Hears of files written, renamed or removed anywhere under a folder (inotify), on a thread of its own.

#include "service/UniqueFd.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace pt {

/// Watches a folder and every folder under it, including folders made later. Each file that is closed after
/// writing, renamed into or out of a watched folder, or removed, and whose name passes the filter, calls
/// onChange on the watcher's thread. Links to folders are not followed.
class FolderWatcher {
public:
    using NameFilter = std::function<bool(std::string_view fileName)>;

    /// The most folders watched; folders beyond it are not heard.
    static constexpr std::size_t kMostFolders = 8192;
    /// The deepest level of folders below the watched one that is watched (as deep as the load reads); deeper
    /// folders are passed over with a message on standard error.
    static constexpr int kMostLevels = 32;

    /// Starts watching. Raises pt::Error when the folder cannot be watched (missing, or no inotify).
    FolderWatcher(const std::filesystem::path& folder, NameFilter filter, std::function<void()> onChange);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    /// False once the watched folder itself went away (removed or moved): nothing under it is heard any more.
    bool watchesFolder() const { return m_rootWatched; }
    /// Folders passed over so far for their depth.
    std::size_t foldersTooDeep() const { return m_tooDeep.load(); }

private:
    void run(std::stop_token stop);
    /// Watches every folder under this one; true when the tree holds a file that passes the filter.
    bool addTree(const std::filesystem::path& folder);
    bool addFolder(const std::filesystem::path& folder);
    /// The folder's level below the watched one (1 for a folder in it).
    int levelOf(const std::filesystem::path& folder) const;
    void passOver(const std::filesystem::path& folder);
    bool readEvents();

    NameFilter m_filter;
    std::function<void()> m_onChange;
    UniqueFd m_inotify;
    UniqueFd m_wake;                                          // eventfd that ends the thread's wait
    std::unordered_map<int, std::filesystem::path> m_folders; // watch descriptor -> folder (watcher thread only)
    std::filesystem::path m_root;
    std::atomic<std::size_t> m_tooDeep = 0;
    int m_rootWatch = -1;
    std::atomic<bool> m_rootWatched = true;
    std::jthread m_thread;
};

} // namespace pt
