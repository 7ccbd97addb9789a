#include "ftp/RootFolder.h"

#include "common/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pt::ftp {

namespace {

// The kernel's openat2 answers ENOSYS once; from then on every handle walks.
std::atomic<bool> g_noOpenat2{false};

long callOpenat2(int base, const char* path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // (O_TMPFILE shares its bits with O_DIRECTORY: only all of them mean a new file.)
    how.mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, base, path, &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);
    return fd;
}

// "a/b/c" -> {"a", "b", "c"}; empty components (doubled separators) are skipped.
std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        const auto part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

bool isLink(int base, const std::string& name) {
    struct stat info {};
    return ::fstatat(base, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

RootFolder::RootFolder(std::filesystem::path folder, Resolution resolution)
    : m_folder(std::move(folder)), m_resolution(resolution) {
    rootDescriptor();
}

RootFolder::~RootFolder() = default;

int RootFolder::rootDescriptor() const {
    if (!m_fd && !m_folder.empty()) {
        m_fd.reset(::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return m_fd.get();
}

OpenedFd RootFolder::walk(int base, const std::string& path, int flags, mode_t mode) const {
    const auto parts = componentsOf(path);
    if (parts.empty()) {
        return OpenedFd::of(::openat(base, ".", (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC));
    }
    auto current = OpenedFd::of(::dup(base));
    if (!current) {
        return current;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == "..") {
            return OpenedFd::failure(EXDEV);
        }
        auto next =
            OpenedFd::of(::openat(current.fd.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            const int error = next.error;
            return OpenedFd::failure(
                (error == ENOTDIR || error == ELOOP) && isLink(current.fd.get(), parts[i]) ? EXDEV : error);
        }
        current = std::move(next);
    }
    const std::string& last = parts.back();
    if (last == "..") {
        return OpenedFd::failure(EXDEV);
    }
    auto opened = OpenedFd::of(::openat(current.fd.get(), last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (opened && (flags & O_PATH)) {
        // O_PATH with O_NOFOLLOW opens a link itself instead of refusing it.
        struct stat info {};
        if (::fstat(opened.fd.get(), &info) != 0 || S_ISLNK(info.st_mode)) {
            return OpenedFd::failure(EXDEV);
        }
    }
    if (!opened) {
        const int error = opened.error;
        // O_NOFOLLOW refuses a link with ELOOP (or, for O_PATH|O_DIRECTORY, ENOTDIR): a link is never followed.
        const bool refusedLink =
            (error == ELOOP || error == ENOTDIR || error == EEXIST) && isLink(current.fd.get(), last);
        return OpenedFd::failure(refusedLink ? EXDEV : error);
    }
    return opened;
}

OpenedFd RootFolder::openBeneath(int base, const std::string& path, int flags, mode_t mode) const {
    if (m_resolution == Resolution::Kernel && !g_noOpenat2.load(std::memory_order_relaxed)) {
        const long fd = callOpenat2(base, path.empty() ? "." : path.c_str(), flags, mode);
        if (fd >= 0) {
            return OpenedFd::of(static_cast<int>(fd));
        }
        if (errno != ENOSYS) {
            return OpenedFd::failure(errno);
        }
        g_noOpenat2.store(true, std::memory_order_relaxed);
    }
    return walk(base, path, flags, mode);
}

OpenedFd RootFolder::open(const std::string& path, int flags, mode_t mode) const {
    const int root = rootDescriptor();
    if (root < 0) {
        return OpenedFd::failure(m_folder.empty() ? EACCES : ENOENT);
    }
    return openBeneath(root, path, flags, mode);
}

OpenedFd RootFolder::openParent(const std::string& path, std::string& name) const {
    auto parts = componentsOf(path);
    if (parts.empty()) {
        return OpenedFd::failure(EPERM);
    }
    name = parts.back();
    if (name == "..") {
        return OpenedFd::failure(EXDEV);
    }
    parts.pop_back();
    std::string parent;
    for (const auto& part : parts) {
        parent += (parent.empty() ? "" : "/") + part;
    }
    return open(parent, O_PATH | O_DIRECTORY);
}

int RootFolder::status(const std::string& path, struct stat& info, bool followLinks) const {
    if (followLinks || componentsOf(path).empty()) {
        const auto opened = open(path, O_PATH);
        if (!opened) {
            return opened.error;
        }
        return ::fstat(opened.fd.get(), &info) == 0 ? 0 : errno;
    }
    std::string name;
    const auto parent = openParent(path, name);
    if (!parent) {
        return parent.error;
    }
    return ::fstatat(parent.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int RootFolder::makeDirectory(const std::string& path, mode_t mode) const {
    std::string name;
    const auto parent = openParent(path, name);
    if (!parent) {
        return parent.error;
    }
    return ::mkdirat(parent.fd.get(), name.c_str(), mode) == 0 ? 0 : errno;
}

int RootFolder::remove(const std::string& path, bool directory) const {
    std::string name;
    const auto parent = openParent(path, name);
    if (!parent) {
        return parent.error;
    }
    return ::unlinkat(parent.fd.get(), name.c_str(), directory ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

int RootFolder::rename(const std::string& from, const std::string& to, bool noReplace) const {
    std::string fromName;
    std::string toName;
    const auto fromOpened = openParent(from, fromName);
    if (!fromOpened) {
        return fromOpened.error;
    }
    const auto toOpened = openParent(to, toName);
    if (!toOpened) {
        return toOpened.error;
    }
    const UniqueFd& fromParent = fromOpened.fd;
    const UniqueFd& toParent = toOpened.fd;
    if (noReplace) {
        if (::renameat2(fromParent.get(), fromName.c_str(), toParent.get(), toName.c_str(), RENAME_NOREPLACE) == 0) {
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return errno;
        }
        // A file system without an atomic no-replace rename: check, then move.
        struct stat info {};
        if (::fstatat(toParent.get(), toName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            return EEXIST;
        }
    }
    return ::renameat(fromParent.get(), fromName.c_str(), toParent.get(), toName.c_str()) == 0 ? 0 : errno;
}

RootFolder::Reader::~Reader() {
    if (m_dir != nullptr) {
        ::closedir(static_cast<DIR*>(m_dir));
    }
}

int RootFolder::Reader::open(const RootFolder& root, const std::string& path) {
    m_root = &root;
    m_prefix = path.empty() ? "" : path + "/";
    auto opened = root.open(path, O_RDONLY | O_DIRECTORY);
    if (!opened) {
        return opened.error;
    }
    m_dir = ::fdopendir(opened.fd.get());
    if (m_dir == nullptr) {
        return errno; // the descriptor closes with `opened`
    }
    opened.fd.release(); // the folder stream owns it now
    return 0;
}

bool RootFolder::Reader::next(std::string& name) {
    if (m_dir == nullptr) {
        return false;
    }
    while (true) {
        errno = 0; // readdir tells its end from a failure only by errno
        const dirent* item = ::readdir(static_cast<DIR*>(m_dir));
        if (item == nullptr) {
            m_error = errno;
            return false;
        }
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
            name = item->d_name;
            return true;
        }
    }
}

int RootFolder::Reader::status(const std::string& name, struct stat& info) const {
    if (m_dir == nullptr) {
        return EBADF;
    }
    if (::fstatat(::dirfd(static_cast<DIR*>(m_dir)), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno; // gone meanwhile
    }
    // A link shows what it leads to, when that lies beneath the folder.
    return S_ISLNK(info.st_mode) ? m_root->status(m_prefix + name, info) : 0;
}

std::vector<RootFolder::Entry> RootFolder::list(const std::string& path, int& error) const {
    std::vector<Entry> entries;
    Reader reader;
    error = reader.open(*this, path);
    if (error != 0) {
        return entries;
    }
    std::string name;
    while (reader.next(name)) {
        Entry entry{name, {}};
        if (reader.status(name, entry.info) == 0) {
            entries.push_back(std::move(entry));
        }
    }
    error = reader.error();
    return entries;
}

} // namespace pt::ftp
