/*
 * Confines every file operation to one folder. The folder is opened once as an O_PATH descriptor,
 * and each path is resolved from it in one of two ways: by the kernel's openat2 with
 * RESOLVE_BENEATH, or by walk, which opens one component at a time with O_NOFOLLOW. walk is used
 * when Walk was chosen or the kernel answers ENOSYS. status, makeDirectory, remove and rename
 * first call openParent, which opens the folder holding the last component through that same
 * resolution, and then act on the bare name with an *at call. Reader lists a folder opened through
 * open, and list drives a Reader. Open-like calls return -errno and the other operations return a
 * positive errno, with EXDEV for a path that would leave the folder.
 */
#include "ftp/RootFolder.h"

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

// A descriptor closed at the end of its scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    // -1 marks an empty holder; only a non-negative descriptor is ever closed, here and in reset.
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Hands the descriptor over without closing it; walk uses this to move each newly opened level
    // into current.
    int release() { return std::exchange(m_fd, -1); }
    // Closes the held descriptor before taking the new one, so stepping current one level down
    // frees the level above.
    void reset(int fd) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

// The kernel's openat2 answers ENOSYS once; from then on every handle walks.
std::atomic<bool> g_noOpenat2{false};

// Calls openat2 through syscall, which gives a descriptor or -1 with errno set; O_CLOEXEC is
// always added to the caller's flags.
long callOpenat2(int base, const char* path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // (O_TMPFILE shares its bits with O_DIRECTORY: only all of them mean a new file.)
    how.mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    // RESOLVE_BENEATH makes the kernel refuse with EXDEV any resolution that leaves base, whether
    // by "..", an absolute path or a symbolic link, while links that stay beneath are followed.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    // openat2 with RESOLVE flags may answer EAGAIN when the tree changes during resolution, so the
    // call is repeated until any other result.
    do {
        fd = ::syscall(SYS_openat2, base, path, &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);
    return fd;
}

// "a/b/c" -> {"a", "b", "c"}; empty components (doubled separators) are skipped.
std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // start may equal size when the path ends in "/", giving an empty last part that is skipped.
    // Example: "a//b/" yields "a", "", "b", "" and returns {"a", "b"}; "" returns an empty list.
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

// Looks at the name itself, not its target, so walk can tell a refused link from a genuine ENOTDIR
// or ELOOP; a failed fstatat counts as not a link.
bool isLink(int base, const std::string& name) {
    struct stat info {};
    return ::fstatat(base, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

RootFolder::RootFolder(std::filesystem::path folder, Resolution resolution)
    : m_folder(std::move(folder)), m_resolution(resolution) {
    // Opens the folder now; if it is missing, rootDescriptor tries again on each later open.
    rootDescriptor();
}

RootFolder::~RootFolder() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Opens the folder lazily and caches it in the mutable m_fd. An empty path is never opened, and a
// failed open leaves -1, so the next call tries again.
int RootFolder::rootDescriptor() const {
    if (m_fd < 0 && !m_folder.empty()) {
        m_fd = ::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return m_fd;
}

// Resolves the path from base without following any link. Each directory component is opened with
// O_PATH|O_DIRECTORY|O_NOFOLLOW from the previous one, and only the last gets the caller's flags.
// Returns a descriptor or -errno, with EXDEV for ".." or any link on the way.
int RootFolder::walk(int base, const std::string& path, int flags, mode_t mode) const {
    const auto parts = componentsOf(path);
    // No components means the folder itself; creation flags are dropped because base already
    // exists. Example: "//" reopens "." of base.
    if (parts.empty()) {
        const int fd = ::openat(base, ".", (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC);
        return fd < 0 ? -errno : fd;
    }
    // base is duplicated so that current may close every level it leaves without closing the
    // caller's descriptor.
    Fd current(::dup(base));
    if (current.get() < 0) {
        return -errno;
    }
    // Stops before the last component, which is opened separately with the caller's flags and
    // mode.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        // ".." would climb above base, so it is refused outright rather than resolved.
        if (parts[i] == "..") {
            return -EXDEV;
        }
        Fd next(::openat(current.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            const int error = errno;
            // Under O_NOFOLLOW a link met where a directory is wanted fails with ENOTDIR or ELOOP;
            // only when the name really is a link does that become EXDEV.
            return (error == ENOTDIR || error == ELOOP) && isLink(current.get(), parts[i]) ? -EXDEV : -error;
        }
        current.reset(next.release());
    }
    const std::string& last = parts.back();
    if (last == "..") {
        return -EXDEV;
    }
    // O_NOFOLLOW makes a link as the last component fail instead of being opened, except with
    // O_PATH, which is checked just below.
    const int fd = ::openat(current.get(), last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 && (flags & O_PATH)) {
        // O_PATH with O_NOFOLLOW opens a link itself instead of refusing it.
        struct stat info {};
        if (::fstat(fd, &info) != 0 || S_ISLNK(info.st_mode)) {
            ::close(fd);
            return -EXDEV;
        }
    }
    if (fd < 0) {
        const int error = errno;
        // O_NOFOLLOW refuses a link with ELOOP (or, for O_PATH|O_DIRECTORY, ENOTDIR): a link is never followed.
        const bool refusedLink = (error == ELOOP || error == ENOTDIR || error == EEXIST) && isLink(current.get(), last);
        // EEXIST is included because O_CREAT|O_EXCL fails that way on a name that is a link; a
        // confirmed link gives EXDEV, anything else keeps its own error.
        return refusedLink ? -EXDEV : -error;
    }
    return fd;
}

// Tries openat2 first when Kernel resolution was chosen and no earlier call saw ENOSYS. Its
// errors, EXDEV included, come back as -errno. ENOSYS sets the process-wide flag, so this call and
// every later one in any RootFolder walks instead.
int RootFolder::openBeneath(int base, const std::string& path, int flags, mode_t mode) const {
    if (m_resolution == Resolution::Kernel && !g_noOpenat2.load(std::memory_order_relaxed)) {
        // An empty path is passed as "." so that it names the folder itself.
        const long fd = callOpenat2(base, path.empty() ? "." : path.c_str(), flags, mode);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        if (errno != ENOSYS) {
            return -errno;
        }
        g_noOpenat2.store(true, std::memory_order_relaxed);
    }
    return walk(base, path, flags, mode);
}

int RootFolder::open(const std::string& path, int flags, mode_t mode) const {
    const int root = rootDescriptor();
    if (root < 0) {
        // No configured folder gives EACCES, a folder that cannot be opened gives ENOENT, both
        // negated like other open results.
        return m_folder.empty() ? -EACCES : -ENOENT;
    }
    return openBeneath(root, path, flags, mode);
}

// Splits off the last component and opens the rest through open, so the parent is resolved beneath
// the root. Example: "a//b/c" gives name "c" and opens "a/b"; "c" alone opens "", the root.
int RootFolder::openParent(const std::string& path, std::string& name) const {
    auto parts = componentsOf(path);
    if (parts.empty()) {
        return -EPERM;
    }
    name = parts.back();
    // The name is handed straight to *at calls, where ".." would name the parent's parent, so it
    // counts as leaving the folder.
    if (name == "..") {
        return -EXDEV;
    }
    parts.pop_back();
    std::string parent;
    for (const auto& part : parts) {
        parent += (parent.empty() ? "" : "/") + part;
    }
    return open(parent, O_PATH | O_DIRECTORY);
}

// Following links, the path is opened with O_PATH and fstat'd, so a link is followed only as far
// as openBeneath allows; the root also goes this way since openParent refuses it. Otherwise the
// name is stat'd in its parent with AT_SYMLINK_NOFOLLOW, describing the link itself. Returns 0 or
// a positive errno.
int RootFolder::status(const std::string& path, struct stat& info, bool followLinks) const {
    if (followLinks || componentsOf(path).empty()) {
        Fd fd(open(path, O_PATH));
        if (fd.get() < 0) {
            return -fd.get();
        }
        return ::fstat(fd.get(), &info) == 0 ? 0 : errno;
    }
    std::string name;
    Fd parent(openParent(path, name));
    if (parent.get() < 0) {
        return -parent.get();
    }
    return ::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// Creates the last name inside its resolved parent; an existing entry there, a link included,
// makes mkdirat fail with EEXIST.
int RootFolder::makeDirectory(const std::string& path, mode_t mode) const {
    std::string name;
    Fd parent(openParent(path, name));
    if (parent.get() < 0) {
        return -parent.get();
    }
    return ::mkdirat(parent.get(), name.c_str(), mode) == 0 ? 0 : errno;
}

// unlinkat acts on the name in its parent, so a link is removed rather than its target; the root
// has no parent and gives EPERM.
int RootFolder::remove(const std::string& path, bool directory) const {
    std::string name;
    Fd parent(openParent(path, name));
    if (parent.get() < 0) {
        return -parent.get();
    }
    return ::unlinkat(parent.get(), name.c_str(), directory ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

// Both parents are resolved beneath the root before anything moves, so neither end can lie outside
// the folder.
int RootFolder::rename(const std::string& from, const std::string& to, bool noReplace) const {
    std::string fromName;
    std::string toName;
    Fd fromParent(openParent(from, fromName));
    if (fromParent.get() < 0) {
        return -fromParent.get();
    }
    Fd toParent(openParent(to, toName));
    if (toParent.get() < 0) {
        return -toParent.get();
    }
    if (noReplace) {
        if (::renameat2(fromParent.get(), fromName.c_str(), toParent.get(), toName.c_str(), RENAME_NOREPLACE) == 0) {
            return 0;
        }
        // EINVAL or ENOSYS means RENAME_NOREPLACE is not supported here; any other failure is
        // returned as is.
        if (errno != EINVAL && errno != ENOSYS) {
            return errno;
        }
        // A file system without an atomic no-replace rename: check, then move.
        struct stat info {};
        if (::fstatat(toParent.get(), toName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            return EEXIST;
        }
    }
    // Without noReplace an existing target is replaced, as renameat does.
    return ::renameat(fromParent.get(), fromName.c_str(), toParent.get(), toName.c_str()) == 0 ? 0 : errno;
}

// m_dir holds a DIR*; closedir also closes the descriptor that fdopendir took over.
RootFolder::Reader::~Reader() {
    if (m_dir != nullptr) {
        ::closedir(static_cast<DIR*>(m_dir));
    }
}

// Opens the folder through root.open, so it gets the same beneath-the-root resolution, then hands
// the descriptor to fdopendir. m_prefix lets status rebuild full paths: "pub" gives "pub/", and
// entry "x" becomes "pub/x".
int RootFolder::Reader::open(const RootFolder& root, const std::string& path) {
    m_root = &root;
    m_prefix = path.empty() ? "" : path + "/";
    const int fd = root.open(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return -fd;
    }
    m_dir = ::fdopendir(fd);
    if (m_dir == nullptr) {
        // fdopendir did not take the descriptor, so errno is saved before closing it.
        const int error = errno;
        ::close(fd);
        return error;
    }
    return 0;
}

// A null readdir ends the listing, leaving m_error 0 at the end of the folder or readdir's errno
// on failure.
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

// Stats the entry through the stream's own descriptor without following it; only a link goes on to
// RootFolder::status on its full path, which follows it beneath the root or fails.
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

// Keeps only entries whose status succeeds, so names that vanish meanwhile and links that leave or
// dangle are dropped; error comes from open, or after the loop from readdir.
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
