/*
 * Keeps an inotify watch on each folder under a root and calls onChange from its own thread when
 * matching files change. The constructor watches the root, then the existing tree, and only then
 * starts the thread, which alone touches the watch map afterwards. That thread waits on the
 * inotify descriptor and an eventfd, and the destructor writes the eventfd to end the wait.
 * Folders that appear later are watched as their events arrive; folders deeper than kMostLevels
 * are logged and skipped.
 */
#include "service/FolderWatcher.h"

#include "common/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

namespace pt {
namespace {

// IN_CREATE is there to hear new folders; a new file counts only once it is closed after writing
// or moved in. IN_ONLYDIR and IN_DONT_FOLLOW refuse anything but a real folder.
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

} // namespace

FolderWatcher::FolderWatcher(const std::filesystem::path& folder, NameFilter filter, std::function<void()> onChange)
    : m_filter(std::move(filter)), m_onChange(std::move(onChange)), m_inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      m_wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_root((folder / "").lexically_normal()) {
    if (!m_inotify || !m_wake)
        throw Error(std::string("не удалось следить за папками: ") + std::strerror(errno));
    if (!addFolder(folder))
        throw Error("не удалось следить за папкой " + folder.string() + ": " + std::strerror(errno));
    // At this point the map holds only the root's watch, so its first entry is the root's
    // descriptor.
    m_rootWatch = m_folders.begin()->first;
    addTree(folder);
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

FolderWatcher::~FolderWatcher() {
    m_thread.request_stop();
    std::uint64_t one = 1;
    (void)::write(m_wake.get(), &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
}

// Returns false at the folder limit or when inotify refuses, and the caller goes on without that
// folder.
bool FolderWatcher::addFolder(const std::filesystem::path& folder) {
    if (m_folders.size() >= kMostFolders)
        return false;
    int wd = inotify_add_watch(m_inotify.get(), folder.c_str(), kFolderEvents);
    if (wd < 0)
        return false;
    m_folders[wd] = folder;
    return true;
}

// m_root ends in a separator, so the root itself gives 0 and root/a/b gives 2.
int FolderWatcher::levelOf(const std::filesystem::path& folder) const {
    const auto relative = (folder / "").lexically_normal().lexically_relative(m_root);
    return static_cast<int>(
        std::count_if(relative.begin(), relative.end(), [](const auto& part) { return !part.empty() && part != "."; }));
}

void FolderWatcher::passOver(const std::filesystem::path& folder) {
    ++m_tooDeep;
    std::clog << "pagetally-server: загрузка: папка " << folder.string() << " глубже " << kMostLevels
              << " уровней в папке данных, изменения в ней не слышны" << std::endl;
}

// base + depth + 1 is an entry's level: with the root at 0, a folder directly in it is level 1. A
// folder at level 33 is therefore passed over and not entered. Links are neither watched nor
// entered, and an error from the walk ends it quietly.
bool FolderWatcher::addTree(const std::filesystem::path& folder) {
    bool holdsFiles = false;
    std::error_code ec;
    const int base = levelOf(folder);
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError) && base + it.depth() + 1 > kMostLevels) {
            // A chain of folders made to wear the watcher down: neither watched nor walked.
            passOver(it->path());
            it.disable_recursion_pending();
        } else if (it->is_directory(typeError) && !it->is_symlink(typeError))
            addFolder(it->path());
        else if (it->is_symlink(typeError))
            it.disable_recursion_pending();
        else if (!m_filter || m_filter(it->path().filename().string()))
            holdsFiles = true;
    }
    return holdsFiles;
}

bool FolderWatcher::readEvents() {
    // The buffer takes many events per read, and reading goes on until the non-blocking descriptor
    // has nothing left.
    alignas(inotify_event) char buffer[16 * 1024];
    bool changed = false;
    for (;;) {
        ssize_t n = ::read(m_inotify.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            // Each event is a fixed header followed by len bytes of name.
            p += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true; // events were lost: count them as a change
                continue;
            }
            if (event->mask & IN_IGNORED) {
                // The kernel dropped this watch, so its descriptor leaves the map.
                m_folders.erase(event->wd);
                if (event->wd == m_rootWatch) {
                    m_rootWatched = false; // the report files went with it
                    changed = true;
                }
                continue;
            }
            if ((event->mask & IN_MOVE_SELF) && event->wd == m_rootWatch) {
                // Moved away: what arrives at the old path is not heard; the owner watches it anew.
                m_rootWatched = false;
                changed = true;
                continue;
            }
            auto folder = m_folders.find(event->wd);
            // Skipped here: events on a forgotten watch, and events about a watched folder itself,
            // which carry no name.
            if (folder == m_folders.end() || event->len == 0)
                continue;
            std::string_view name(event->name);
            if (event->mask & IN_ISDIR) {
                // A folder made or moved in: watch it and what it already holds, and count it when it holds files
                // (written before its watch began); one moved out or removed may have taken report files with it.
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    auto path = folder->second / std::string(name);
                    if (levelOf(path) > kMostLevels)
                        passOver(path);
                    else if (addFolder(path) && addTree(path))
                        changed = true;
                }
                if (event->mask & (IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE))
                    changed = true;
                continue;
            }
            if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) &&
                (!m_filter || m_filter(name)))
                changed = true;
        }
    }
    return changed;
}

// The eventfd becoming readable ends the thread, as does any poll failure other than EINTR.
void FolderWatcher::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{m_inotify.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if ((fds[0].revents & POLLIN) && readEvents() && m_onChange)
            m_onChange();
    }
}

} // namespace pt
