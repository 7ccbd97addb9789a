#include "ftp/FileSession.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "common/Text.h"
#include "ftp/LocalFileStream.h"
#include "ftp/ReplyCodes.h"
#include "ftp/Wildcard.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pt::ftp {

namespace {

constexpr std::string_view kPermissionDenied = "Permission denied.";
constexpr std::string_view kClientSettingsName = "pagetally.ini";

std::string withSlashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Lexically normal, without a trailing separator (except for a bare root such as "/").
fs::path tidy(const fs::path& path) {
    fs::path out = path.lexically_normal();
    if (!out.has_filename() && out.has_relative_path()) {
        out = out.parent_path();
    }
    return out;
}

// True when `path` is `base` or lies below it, comparing whole components.
bool isWithin(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty()) {
            continue; // a trailing separator of the base
        }
        if (p == path.end() || *p != *b) {
            return false;
        }
    }
    return true;
}

// The operating system's text for an error number, without trailing spaces and periods.
std::string systemText(int error) {
    std::string message = std::system_category().message(error);
    while (!message.empty() && (message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

[[noreturn]] void throwPermissionDenied() {
    throw Error(std::string(kPermissionDenied));
}

// 'Cannot open file "/data/ftp/a.txt". No such file or directory'; a path that would leave the root is refused
// as such.
[[noreturn]] void throwFileError(std::string_view what, const fs::path& path, int error) {
    if (error == EXDEV) {
        throwPermissionDenied();
    }
    throw Error(std::string(what) + " \"" + pathText(path) + "\". " + systemText(error));
}

[[noreturn]] void throwCannotOpen(const fs::path& path, int error) {
    throwFileError("Cannot open file", path, error);
}

[[noreturn]] void throwCannotCreate(const fs::path& path, int error) {
    throwFileError("Cannot create file", path, error);
}

// The I/O error texts a failed folder creation reports.
std::string ioErrorText(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
        return "Invalid filename"; // a missing parent folder is a path that cannot be found
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
        return "File access denied";
    case ENOSPC:
    case EDQUOT:
        return "Disk full";
    case EEXIST:
        return "I/O error 183"; // a file of that name is in the way
    default:
        return "I/O error " + std::to_string(error);
    }
}

std::chrono::system_clock::time_point modifiedTime(const struct stat& info) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec));
}

// A file's size; a folder's as its file system reports it (MLSD shows it; LIST shows 512 for every folder).
std::int64_t entrySize(const struct stat& info) {
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : 0;
}

std::string parentOf(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string lastPartOf(const std::string& relative) {
    const auto slash = relative.rfind('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// The number of folder levels of a path beneath the root ("a/b" is 2).
int depthOf(const std::string& relative) {
    return relative.empty() ? 0 : static_cast<int>(std::count(relative.begin(), relative.end(), '/')) + 1;
}

// Pipes, sockets and devices are opened without waiting (a pipe could wait for a writer for ever) and then
// refused; a regular file is put back into blocking mode.
int checkedRegular(int fd, const fs::path& shown, bool creating) {
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        error = EACCES;
    }
    if (error != 0) {
        ::close(fd);
        creating ? throwCannotCreate(shown, error) : throwCannotOpen(shown, error);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

LocalFileSession::LocalFileSession(std::string root, RootFolder::Resolution resolution, StoreBounds bounds)
    : m_root(std::move(root)),
      m_rootPath(m_root.empty() ? fs::path() : tidy(fs::absolute(fs::path(withSlashes(m_root))))),
      m_folder(m_rootPath, resolution), m_bounds(bounds) {}

std::string LocalFileSession::uploadTemporaryName() {
    // ".<16 hexadecimal digits>.part": a clock reading mixed with a counter, so that no two uploads meet.
    static std::atomic<std::uint64_t> counter{0};
    const auto stamp = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t value = (stamp << 16) ^ counter.fetch_add(1);
    char name[32];
    std::snprintf(name, sizeof name, ".%016llx.part", static_cast<unsigned long long>(value));
    return name;
}

void LocalFileSession::checkFreeSpace() const {
    if (m_bounds.minFreeBytes <= 0) {
        return;
    }
    struct statvfs disk {};
    if (::statvfs(m_rootPath.c_str(), &disk) != 0) {
        return; // a disk that cannot be asked is no reason to refuse
    }
    const auto free = static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
    if (free < m_bounds.minFreeBytes) {
        throw FileAreaRefusal(reply::kInsufficientStorage, std::string(reply::kInsufficientStorageText));
    }
}

void LocalFileSession::checkDepth(const std::string& relative, int below) const {
    if (depthOf(relative) + below > m_bounds.maxDepth) {
        throw FileAreaRefusal(reply::kActionNotTaken,
                              formatMessage(reply::kTooDeep, std::to_string(m_bounds.maxDepth)));
    }
}

int LocalFileSession::subtreeDepth(const std::string& relative, int limit) const {
    // Breadth first, a level at a time, so the walk never goes past `limit` levels however deep the tree is.
    std::vector<std::string> level{relative};
    int depth = 0;
    while (!level.empty() && depth <= limit) {
        std::vector<std::string> next;
        for (const auto& folder : level) {
            RootFolder::Reader reader;
            if (reader.open(m_folder, folder) != 0) {
                continue;
            }
            std::string name;
            while (reader.next(name)) {
                struct stat info {};
                if (cancelled()) {
                    return limit + 1;
                }
                if (reader.status(name, info) == 0 && S_ISDIR(info.st_mode)) {
                    next.push_back(folder.empty() ? name : folder + "/" + name);
                }
            }
        }
        if (next.empty()) {
            break;
        }
        ++depth;
        level = std::move(next);
    }
    return depth;
}

void LocalFileSession::onAfterUserLogin(std::string& currentDirectory) {
    currentDirectory = m_root;
}

bool LocalFileSession::isUploadTemporary(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.size() > 6 && name.front() == '.' && name.ends_with(".part");
}

std::string LocalFileSession::beneath(const std::string& enginePath) const {
    if (m_rootPath.empty()) {
        throwPermissionDenied();
    }
    const fs::path raw(withSlashes(enginePath));
    // A path that names the root or a place below it is the client's full local path; any other is taken as a
    // path inside the root ("/report.txt" is the root's report.txt).
    const fs::path candidate =
        tidy(raw.is_absolute() && isWithin(raw, m_rootPath) ? raw : m_rootPath / raw.relative_path());
    if (!isWithin(candidate, m_rootPath)) {
        throwPermissionDenied();
    }
    const fs::path relative = candidate.lexically_relative(m_rootPath);
    return relative == "." ? std::string() : relative.generic_string();
}

fs::path LocalFileSession::shown(const std::string& relative) const {
    return relative.empty() ? m_rootPath : m_rootPath / relative;
}

fs::path LocalFileSession::localPath(const std::string& enginePath) const {
    return shown(beneath(enginePath));
}

bool LocalFileSession::isAgentsSettings(const std::string& relative) const {
    return text::equalsIgnoreCase(relative, kClientSettingsName);
}

bool LocalFileSession::isAgentsSettings(int fd) const {
    struct stat opened {};
    struct stat settings {};
    return ::fstat(fd, &opened) == 0 && m_folder.status(std::string(kClientSettingsName), settings) == 0 &&
           opened.st_dev == settings.st_dev && opened.st_ino == settings.st_ino;
}

void LocalFileSession::onChangeDirectory(std::string& directory) {
    if (m_rootPath.empty()) {
        throwPermissionDenied();
    }
    const fs::path asked = tidy(fs::path(withSlashes(directory)));
    if (asked.is_absolute() && isWithin(m_rootPath, asked)) {
        // The root stays as path resolution wrote it (a trailing "/" included); going above it ("CWD ..",
        // "CWD /") lands on the root.
        if (asked != m_rootPath) {
            directory = m_root;
        }
        return;
    }
    std::string relative;
    try {
        relative = beneath(directory);
    } catch (const Error&) {
        directory = m_root;
        return;
    }
    struct stat info {};
    if (m_folder.status(relative, info) == EXDEV) {
        directory = m_root; // a link that leads out
        return;
    }
    const fs::path raw(withSlashes(directory));
    if (!(raw.is_absolute() && isWithin(raw, m_rootPath))) {
        directory = shown(relative).generic_string(); // "/sub" is the root's sub
    }
}

std::int64_t LocalFileSession::onGetFileSize(const std::string& path) {
    const std::string relative = beneath(path);
    const std::string pattern = lastPartOf(relative);
    if (pattern.find_first_of("*?") == std::string::npos) {
        struct stat info {};
        if (m_folder.status(relative, info) != 0 || !S_ISREG(info.st_mode)) {
            return 0;
        }
        return static_cast<std::int64_t>(info.st_size);
    }
    // Wildcards: the size of the last match, by name, of every kind of entry; folders count 0. The folder is read
    // an entry at a time, and a stopping server or a client that has gone ends the search.
    if (pattern.size() > kMaxWildcardPattern) {
        return 0;
    }
    RootFolder::Reader reader;
    if (reader.open(m_folder, parentOf(relative)) != 0) {
        return 0;
    }
    std::string name;
    std::string lastName;
    std::int64_t lastSize = 0;
    for (std::size_t seen = 0; reader.next(name); ++seen) {
        if (seen % 256 == 0 && cancelled()) {
            return 0;
        }
        if (isUploadTemporary(name) || name < lastName || !wildcardMatch(pattern, name)) {
            continue;
        }
        struct stat info {};
        if (reader.status(name, info) != 0) {
            continue;
        }
        lastName = name;
        lastSize = S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : 0;
    }
    return lastSize;
}

namespace {

// A folder of the session listed from its descriptor: "." and ".." first, then the entries as the system gives
// them, each described only when asked for.
class LocalListing : public DirectoryListing {
public:
    LocalListing(struct stat self, struct stat parent) : m_self(self), m_parent(parent) {}
    RootFolder::Reader& reader() { return m_reader; }

    bool nextName(std::string& name) override {
        if (m_dots < 2) {
            name = m_dots++ == 0 ? "." : "..";
            return true;
        }
        while (m_reader.next(name)) {
            // Hidden (upload temporaries included), or a name with a line break, which would end a listing
            // reply on the control connection early.
            if (!name.starts_with('.') && name.find_first_of("\r\n") == std::string::npos) {
                return true;
            }
        }
        if (m_reader.error() != 0) {
            throw Error("Cannot read directory. " + std::system_category().message(m_reader.error()));
        }
        return false;
    }

    bool describe(const std::string& name, ListingItem& item) override {
        struct stat info {};
        if (name == "." || name == "..") {
            info = name == "." ? m_self : m_parent;
        } else if (m_reader.status(name, info) != 0) {
            return false;
        }
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
            return false; // the system's own entries: pipes, sockets, devices
        }
        item.name = name;
        item.type = S_ISDIR(info.st_mode) ? ListingItem::Type::Directory : ListingItem::Type::File;
        item.size = entrySize(info);
        item.modified = modifiedTime(info);
        return true;
    }

private:
    struct stat m_self;
    struct stat m_parent;
    int m_dots = 0;
    RootFolder::Reader m_reader;
};

} // namespace

std::unique_ptr<DirectoryListing> LocalFileSession::onListDirectory(const std::string& directory) {
    const std::string relative = beneath(directory);
    struct stat self {};
    const int error = m_folder.status(relative, self);
    if (error == EXDEV) {
        throwPermissionDenied();
    }
    if (error != 0 || !S_ISDIR(self.st_mode)) {
        return nullptr; // a folder that is not there lists empty
    }
    // "." and ".." are folders like any other, with their own size and time.
    struct stat parent = self;
    if (relative.empty()) {
        ::stat((m_rootPath / "..").c_str(), &parent);
    } else {
        m_folder.status(parentOf(relative), parent);
    }
    auto listing = std::make_unique<LocalListing>(self, parent);
    if (const int openError = listing->reader().open(m_folder, relative); openError != 0) {
        throwFileError("Cannot open directory", shown(relative), openError);
    }
    return listing;
}

void LocalFileSession::onRenameFile(const std::string& source, const std::string& target) {
    if (source.empty()) {
        throw Error("Could not rename file");
    }
    const std::string from = beneath(source);
    const std::string to = beneath(target);
    if (isAgentsSettings(from) || isAgentsSettings(to)) {
        throwPermissionDenied();
    }
    if (from.empty() || to.empty()) {
        throw Error("Could not rename file");
    }
    struct stat moved {};
    const bool folder = m_folder.status(from, moved, false) == 0 && S_ISDIR(moved.st_mode);
    // A folder brings its own levels along; a file lies in the folder above its name.
    checkDepth(to, folder ? subtreeDepth(from, m_bounds.maxDepth) : -1);
    const int error = m_folder.rename(from, to, true);
    if (error == EXDEV) {
        throwPermissionDenied();
    }
    if (error != 0) {
        throw Error("Could not rename file");
    }
}

void LocalFileSession::onDeleteFile(const std::string& path) {
    const std::string relative = beneath(path);
    if (isAgentsSettings(relative)) {
        throwPermissionDenied();
    }
    struct stat info {};
    const int error = relative.empty() ? EISDIR : m_folder.status(relative, info, false);
    if (error == EXDEV) {
        throwPermissionDenied();
    }
    if (error != 0 || S_ISDIR(info.st_mode)) {
        throw Error("File not found.");
    }
    if (m_folder.remove(relative, false) != 0) {
        throw Error("Could not delete file.");
    }
}

std::unique_ptr<DataStream> LocalFileSession::onRetrieveFile(const std::string& path) {
    // Agents ask for their settings file under any folder and in any letter case; every path that ends in its
    // name ("x/PAGETALLY.INI", "oldpagetally.ini") fetches the root's.
    const std::string_view asked(path);
    const bool settingsFile =
        asked.size() >= kClientSettingsName.size() &&
        text::equalsIgnoreCase(asked.substr(asked.size() - kClientSettingsName.size()), kClientSettingsName);
    if (m_rootPath.empty()) {
        throwPermissionDenied();
    }
    const std::string relative = settingsFile ? std::string(kClientSettingsName) : beneath(path);
    const int fd = m_folder.open(relative, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        throwCannotOpen(shown(relative), -fd);
    }
    return std::make_unique<LocalFileStream>(checkedRegular(fd, shown(relative), false), shown(relative));
}

std::unique_ptr<DataStream> LocalFileSession::onStoreFile(const std::string& path, bool append,
                                                          std::int64_t restartOffset) {
    const std::string relative = beneath(path);
    const fs::path local = shown(relative);
    if (isAgentsSettings(relative)) {
        throwPermissionDenied();
    }
    if (relative.empty()) {
        append ? throwCannotOpen(local, EISDIR) : throwCannotCreate(local, EISDIR);
    }
    checkFreeSpace();
    if (m_bounds.maxFileBytes > 0 && restartOffset > m_bounds.maxFileBytes) {
        // Refused before any file is made, so a refused resume leaves nothing behind.
        throw FileAreaRefusal(reply::kExceededStorage, std::string(reply::kExceededStorageText));
    }
    if (append || restartOffset > 0) {
        // In place: APPE adds to an existing file, a resumed upload continues an existing file (a missing one is
        // made like a new upload below, so that it is there only once the upload completes).
        const int flags = append ? O_WRONLY | O_NONBLOCK : O_RDWR | O_NONBLOCK;
        int fd = m_folder.open(relative, flags, 0666);
        if (fd == -ENXIO) {
            fd = -EACCES; // a pipe without a reader: no file either
        }
        if (fd >= 0 || append || fd != -ENOENT) {
            if (fd < 0) {
                append ? throwCannotOpen(local, -fd) : throwCannotCreate(local, -fd);
            }
            auto stream = std::make_unique<LocalFileStream>(checkedRegular(fd, local, !append), local);
            if (isAgentsSettings(fd)) {
                throwPermissionDenied(); // reached through a link
            }
            if (append) {
                if (::lseek(fd, 0, SEEK_END) < 0) {
                    throwCannotOpen(local, errno);
                }
            } else {
                stream->seek(restartOffset);
            }
            stream->limitSize(m_bounds.maxFileBytes);
            return stream;
        }
    }
    // A replacing upload becomes the file only when it completes, so a broken one leaves the old file whole.
    std::string name;
    const int folder = m_folder.openParent(relative, name);
    if (folder < 0) {
        throwCannotCreate(local, -folder);
    }
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        // (A link in the way is replaced itself, never what it leads to.)
        int error = 0;
        if (S_ISDIR(info.st_mode)) {
            error = EISDIR;
        } else if (S_ISREG(info.st_mode) &&
                   ((info.st_mode & 0222) == 0 || ::faccessat(folder, name.c_str(), W_OK, 0) != 0)) {
            // The rename would replace a file its owner made read-only, which writing into it would not.
            error = EACCES;
        }
        if (error != 0) {
            ::close(folder);
            throwCannotCreate(local, error);
        }
    }
    for (int attempt = 0;; ++attempt) {
        const std::string temporary = uploadTemporaryName();
        const int fd = ::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            auto stream = std::make_unique<LocalFileStream>(fd, local, folder, temporary, name);
            stream->seek(restartOffset);
            stream->limitSize(m_bounds.maxFileBytes);
            return stream;
        }
        if (errno != EEXIST || attempt == 10) {
            const int error = errno;
            ::close(folder);
            throwCannotCreate(local, error);
        }
    }
}

bool LocalFileSession::entryExists(const std::string& path) {
    try {
        struct stat info {};
        return m_folder.status(beneath(path), info, false) == 0;
    } catch (const Error&) {
        return false; // a path outside the root: the store hook refuses it
    }
}

void LocalFileSession::onMakeDirectory(std::string& directory) {
    const std::string relative = beneath(directory);
    if (isAgentsSettings(relative)) {
        throwPermissionDenied(); // a folder there would keep every save from handing the settings over
    }
    struct stat info {};
    if (m_folder.status(relative, info) == 0 && S_ISDIR(info.st_mode)) {
        return; // an existing folder is no error
    }
    checkDepth(relative);
    const int error = relative.empty() ? ENOENT : m_folder.makeDirectory(relative);
    if (error == EXDEV) {
        throwPermissionDenied();
    }
    if (error != 0) {
        throw Error(ioErrorText(error));
    }
}

void LocalFileSession::onRemoveDirectory(std::string& directory) {
    const std::string relative = beneath(directory);
    struct stat info {};
    const int found = relative.empty() ? EPERM : m_folder.status(relative, info, false);
    if (found == EXDEV) {
        throwPermissionDenied();
    }
    if (found != 0 || !S_ISDIR(info.st_mode) || m_folder.remove(relative, true) != 0) {
        throw Error("Could not remove directory");
    }
}

} // namespace pt::ftp
