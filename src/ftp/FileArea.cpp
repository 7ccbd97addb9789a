#include "ftp/FileArea.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "common/Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// 'Cannot open file "/data/ftp/a.txt". No such file or directory'
std::string fileError(std::string_view what, const fs::path& path, int error) {
    return std::string(what) + " \"" + pathText(path) + "\". " + systemText(error);
}

[[noreturn]] void throwCannotOpen(const fs::path& path, int error) {
    throw Error(fileError("Cannot open file", path, error));
}

[[noreturn]] void throwCannotCreate(const fs::path& path, int error) {
    throw Error(fileError("Cannot create file", path, error));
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
#ifdef EDQUOT
    case EDQUOT:
#endif
        return "Disk full";
    case EEXIST:
        return "I/O error 183"; // a file of that name is in the way
    default:
        return "I/O error " + std::to_string(error);
    }
}

// "*" and "?" over a name.
bool wildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern.empty()) {
        return name.empty();
    }
    if (pattern.front() == '*') {
        for (std::size_t skip = 0; skip <= name.size(); ++skip) {
            if (wildcardMatch(pattern.substr(1), name.substr(skip))) {
                return true;
            }
        }
        return false;
    }
    if (name.empty() || (pattern.front() != '?' && pattern.front() != name.front())) {
        return false;
    }
    return wildcardMatch(pattern.substr(1), name.substr(1));
}

// A pipe, socket or device: opening one could wait for a writer for ever, so transfers refuse it.
bool isSpecialFile(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

std::chrono::system_clock::time_point modifiedTime(const fs::path& path) {
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    if (ec) {
        return {};
    }
    return std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

std::FILE* openFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
    const std::string narrow(mode);
    return _wfopen(path.c_str(), std::wstring(narrow.begin(), narrow.end()).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// True when a directory entry is a symbolic link whose target lies outside the (real) root.
bool linksOutside(const fs::directory_entry& entry, const fs::path& realRoot) {
    std::error_code ec;
    if (!entry.is_symlink(ec)) {
        return false;
    }
    const fs::path target = fs::weakly_canonical(entry.path(), ec);
    return ec || !isWithin(tidy(target), realRoot);
}

bool seekTo(std::FILE* file, std::int64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(file, offset, whence) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), whence) == 0;
#endif
}

std::int64_t positionOf(std::FILE* file) {
#ifdef _WIN32
    return _ftelli64(file);
#else
    return static_cast<std::int64_t>(ftello(file));
#endif
}

bool truncateAt(std::FILE* file, std::int64_t size) {
#ifdef _WIN32
    return _chsize_s(_fileno(file), size) == 0;
#else
    return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
#endif
}

// A file opened for a transfer. Reads and in-place writes go to the file itself; a replacing upload goes to a
// temporary file beside the target that finish() renames onto it, and that is removed when the stream is
// dropped without finish().
class LocalFileStream : public DataStream {
public:
    LocalFileStream(FileHandle file, fs::path path, fs::path temporary = {})
        : m_file(std::move(file)), m_path(std::move(path)), m_temporary(std::move(temporary)) {}

    ~LocalFileStream() override {
        m_file.reset();
        if (!m_temporary.empty()) {
            std::error_code ec;
            fs::remove(m_temporary, ec);
        }
    }

    std::size_t read(char* buffer, std::size_t n) override {
        m_read = true;
        const std::size_t got = std::fread(buffer, 1, n, m_file.get());
        if (got < n && std::ferror(m_file.get())) {
            throw Error(fileError("Cannot read file", m_path, errno));
        }
        return got;
    }

    void write(const char* buffer, std::size_t n) override {
        if (n > 0 && std::fwrite(buffer, 1, n, m_file.get()) != n) {
            throwUnableToWrite(pathText(m_path));
        }
    }

    int fileDescriptor() override {
        // Nothing is buffered before the first read, so the descriptor stands where reading would go on.
        return m_read ? -1 : ::fileno(m_file.get());
    }

    void seek(std::int64_t offset) override {
        if (!seekTo(m_file.get(), offset, SEEK_SET)) {
            throw Error(fileError("Cannot open file", m_path, errno));
        }
    }

    void finish() override {
        if (!m_file) {
            return;
        }
        if (std::fflush(m_file.get()) != 0) {
            throwUnableToWrite(pathText(m_path));
        }
        // Nothing stays beyond the last byte received (an in-place rewrite may be shorter than the old file).
        if (!truncateAt(m_file.get(), positionOf(m_file.get()))) {
            throwUnableToWrite(pathText(m_path));
        }
        if (m_temporary.empty()) {
            return;
        }
        if (std::fclose(m_file.release()) != 0) {
            throwUnableToWrite(pathText(m_path));
        }
        std::error_code ec;
        fs::rename(m_temporary, m_path, ec);
        if (ec) {
            throwCannotCreate(m_path, ec.value());
        }
        m_temporary.clear();
    }

private:
    FileHandle m_file;
    fs::path m_path;
    fs::path m_temporary;
    bool m_read = false; // the FILE buffer may hold bytes once read() ran
};

// A file's size; a folder's as its file system reports it (MLSD shows it; LIST shows 512 for every folder).
std::int64_t entrySize(const fs::path& path, const fs::file_status& status) {
    std::error_code ec;
    if (fs::is_regular_file(status)) {
        const auto size = fs::file_size(path, ec);
        return ec ? 0 : static_cast<std::int64_t>(size);
    }
#ifndef _WIN32
    struct stat info {};
    if (fs::is_directory(status) && ::stat(path.c_str(), &info) == 0) {
        return static_cast<std::int64_t>(info.st_size);
    }
#endif
    return 0;
}

bool writable(const fs::path& path) {
#ifdef _WIN32
    return _waccess(path.c_str(), 2) == 0;
#else
    return ::access(path.c_str(), W_OK) == 0;
#endif
}

// A name no other upload uses at the same time: ".report.txt.<stamp>.<n>.part".
fs::path temporaryBeside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string name = "." + target.filename().string() + "." + std::to_string(stamp % 1000000007) + "." +
                             std::to_string(counter.fetch_add(1)) + ".part";
    return target.parent_path() / name;
}

bool renameWithoutReplacing(const fs::path& from, const fs::path& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
#endif
    // A file system without an atomic no-replace rename: check, then move.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) {
        return false;
    }
    fs::rename(from, to, ec);
    return !ec;
}

} // namespace

void LocalFileArea::replaceSettings(const FtpSettings& saved) {
    std::lock_guard lock(m_mutex);
    m_settings = saved;
}

FtpSettings LocalFileArea::settings() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

std::unique_ptr<FileAreaHooks> LocalFileArea::onUserLogin(const std::string& user, const std::string& password) {
    const FtpSettings saved = settings();
    // An empty account logs nobody in, whatever was saved.
    if (saved.login.empty() || saved.password.empty() || user != saved.login || password != saved.password) {
        return nullptr;
    }
    return std::make_unique<LocalFileSession>(saved.root);
}

void LocalFileSession::onAfterUserLogin(std::string& currentDirectory) {
    currentDirectory = m_root;
}

fs::path LocalFileSession::rootPath() const {
    const std::string& text = m_root;
    if (text.empty()) {
        throw Error(std::string(kPermissionDenied));
    }
    fs::path path(withSlashes(text));
    if (path.is_relative()) {
        path = fs::absolute(path);
    }
    return tidy(path);
}

fs::path LocalFileSession::localPath(const std::string& enginePath) const {
    const fs::path root = rootPath();
    const fs::path raw(withSlashes(enginePath));
    // A path that names the root or a place below it is the client's full local path; any other is taken as a
    // path inside the root ("/report.txt" is the root's report.txt).
    fs::path candidate = raw.is_absolute() && isWithin(raw, root) ? raw : root / raw.relative_path();
    candidate = tidy(candidate);
    if (!isWithin(candidate, root)) {
        throw Error(std::string(kPermissionDenied));
    }
    // Symbolic links must not lead out either.
    std::error_code ec;
    const fs::path realRoot = fs::weakly_canonical(root, ec);
    if (ec) {
        throw Error(std::string(kPermissionDenied));
    }
    const fs::path realCandidate = fs::weakly_canonical(candidate, ec);
    if (ec || !isWithin(tidy(realCandidate), tidy(realRoot))) {
        throw Error(std::string(kPermissionDenied));
    }
    return candidate;
}

bool LocalFileSession::isUploadTemporary(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.size() > 6 && name.front() == '.' && name.ends_with(".part");
}

void LocalFileSession::onChangeDirectory(std::string& directory) {
    const fs::path root = rootPath();
    const fs::path asked = tidy(fs::path(withSlashes(directory)));
    // Going above the root ("CWD ..", "CWD /") lands on the root.
    if (asked.is_absolute() && isWithin(root, asked)) {
        directory = root.generic_string();
        return;
    }
    try {
        directory = localPath(directory).generic_string();
    } catch (const Error&) {
        directory = root.generic_string();
    }
}

std::int64_t LocalFileSession::onGetFileSize(const std::string& path) {
    const fs::path local = localPath(path);
    std::error_code ec;
    const std::string pattern = local.filename().string();
    if (pattern.find_first_of("*?") == std::string::npos) {
        const fs::file_status status = fs::status(local, ec);
        if (ec || !fs::is_regular_file(status)) {
            return 0;
        }
        const auto size = fs::file_size(local, ec);
        return ec ? 0 : static_cast<std::int64_t>(size);
    }
    // Wildcards: the size of the last match, by name, of every kind of entry; folders count 0.
    const fs::path realRoot = tidy(fs::weakly_canonical(rootPath(), ec));
    std::string lastName;
    std::int64_t lastSize = 0;
    for (const auto& entry : fs::directory_iterator(local.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (isUploadTemporary(entry.path()) || !wildcardMatch(pattern, name) || name < lastName ||
            linksOutside(entry, realRoot)) {
            continue;
        }
        std::error_code sizeError;
        const bool regular = entry.is_regular_file(sizeError);
        const auto size = regular ? entry.file_size(sizeError) : 0;
        lastName = name;
        lastSize = sizeError ? 0 : static_cast<std::int64_t>(size);
    }
    return lastSize;
}

void LocalFileSession::onListDirectory(const std::string& directory, std::vector<ListingItem>& listing) {
    const fs::path local = localPath(directory);
    std::error_code ec;
    if (!fs::is_directory(local, ec)) {
        return; // a folder that is not there lists empty
    }
    const auto folderTime = modifiedTime(local);
    listing.push_back({".", 0, folderTime, ListingItem::Type::Directory});
    listing.push_back({"..", 0, folderTime, ListingItem::Type::Directory});
    const fs::path realRoot = tidy(fs::weakly_canonical(rootPath(), ec));
    fs::directory_iterator it(local, ec);
    if (ec) {
        throw Error(fileError("Cannot open directory", local, ec.value()));
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (name.starts_with('.') || name.find_first_of("\r\n") != std::string::npos || linksOutside(*it, realRoot)) {
            // Hidden (upload temporaries included); a name with a line break, which would end a listing reply on
            // the control connection early; or a link that leads out of the root.
            continue;
        }
        std::error_code entryError;
        const fs::file_status status = it->status(entryError);
        if (entryError || !fs::exists(status)) {
            continue; // a dangling link or an entry gone meanwhile
        }
        if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
            continue; // the system's own entries: pipes, sockets, devices
        }
        ListingItem item;
        item.name = name;
        item.type = fs::is_directory(status) ? ListingItem::Type::Directory : ListingItem::Type::File;
        item.size = entrySize(path, status);
        item.modified = modifiedTime(path);
        listing.push_back(std::move(item));
    }
    if (ec) {
        throw Error(fileError("Cannot open directory", local, ec.value()));
    }
}

void LocalFileSession::onRenameFile(const std::string& source, const std::string& target) {
    if (source.empty()) {
        throw Error("Could not rename file");
    }
    const fs::path root = rootPath();
    const fs::path from = localPath(source);
    const fs::path to = localPath(target);
    if (from == root || to == root || !renameWithoutReplacing(from, to)) {
        throw Error("Could not rename file");
    }
}

void LocalFileSession::onDeleteFile(const std::string& path) {
    const fs::path local = localPath(path);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(local, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) {
        throw Error("File not found.");
    }
    if (!fs::remove(local, ec) || ec) {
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
    const fs::path local = settingsFile
                               ? localPath(rootPath().generic_string() + "/" + std::string(kClientSettingsName))
                               : localPath(path);
    std::error_code ec;
    if (fs::is_directory(local, ec)) {
        throwCannotOpen(local, EISDIR);
    }
    if (isSpecialFile(local)) {
        throwCannotOpen(local, EACCES);
    }
    FileHandle file(openFile(local, "rb"));
    if (!file) {
        throwCannotOpen(local, errno);
    }
    // Transfers read in large pieces; a stdio buffer would only add a copy.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return std::make_unique<LocalFileStream>(std::move(file), local);
}

std::unique_ptr<DataStream> LocalFileSession::onStoreFile(const std::string& path, bool append,
                                                          std::int64_t restartOffset) {
    const fs::path local = localPath(path);
    std::error_code ec;
    if (local == rootPath() || fs::is_directory(local, ec)) {
        if (append) {
            throwCannotOpen(local, EISDIR);
        }
        throwCannotCreate(local, EISDIR);
    }
    if ((append || restartOffset > 0) && isSpecialFile(local)) {
        throwCannotOpen(local, EACCES);
    }
    if (append) {
        FileHandle file(openFile(local, "r+b"));
        if (!file) {
            throwCannotOpen(local, errno);
        }
        if (!seekTo(file.get(), 0, SEEK_END)) {
            throwCannotOpen(local, errno);
        }
        return std::make_unique<LocalFileStream>(std::move(file), local);
    }
    if (restartOffset > 0) {
        // A resumed upload continues the file in place.
        FileHandle file(openFile(local, "r+b"));
        if (!file && errno == ENOENT) {
            file.reset(openFile(local, "w+b"));
        }
        if (!file) {
            throwCannotCreate(local, errno);
        }
        auto stream = std::make_unique<LocalFileStream>(std::move(file), local);
        stream->seek(restartOffset);
        return stream;
    }
    // A replacing upload becomes the file only when it completes, so a broken one leaves the old file whole.
    // The rename would replace a file its owner made read-only, which writing into it would not: refuse first.
    if (fs::exists(local, ec) && !writable(local)) {
        throwCannotCreate(local, EACCES);
    }
    for (int attempt = 0;; ++attempt) {
        const fs::path temporary = temporaryBeside(local);
        FileHandle file(openFile(temporary, "w+bx"));
        if (file) {
            return std::make_unique<LocalFileStream>(std::move(file), local, temporary);
        }
        if (errno != EEXIST || attempt == 10) {
            throwCannotCreate(local, errno);
        }
    }
}

bool LocalFileSession::entryExists(const std::string& path) {
    std::error_code ec;
    try {
        return fs::exists(fs::symlink_status(localPath(path), ec));
    } catch (const Error&) {
        return false; // a path outside the root: the store hook refuses it
    }
}

void LocalFileSession::onMakeDirectory(std::string& directory) {
    const fs::path local = localPath(directory);
    std::error_code ec;
    if (fs::is_directory(local, ec)) {
        return; // an existing folder is no error
    }
    ec.clear();
    fs::create_directory(local, ec);
    if (!ec && !fs::is_directory(local)) {
        ec = std::make_error_code(std::errc::file_exists);
    }
    if (ec) {
        throw Error(ioErrorText(ec.value()));
    }
}

void LocalFileSession::onRemoveDirectory(std::string& directory) {
    const fs::path local = localPath(directory);
    std::error_code ec;
    if (local == rootPath() || !fs::is_directory(fs::symlink_status(local, ec)) || !fs::remove(local, ec) || ec) {
        throw Error("Could not remove directory");
    }
}

} // namespace pt::ftp
