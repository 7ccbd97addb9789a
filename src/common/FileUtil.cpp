/*
 * Reads whole regular files, replaces files by writing, syncing and renaming a uniquely named
 * temporary sibling over the target, and creates folders and files for the process's user alone.
 * Each raw descriptor is held in an Fd, so it is closed on every return. tryReplaceFileAtomically
 * reports the errno that stopped it, and replaceFileAtomically turns any nonzero result into the
 * "Unable to write to %s" Error.
 */
#include "common/FileUtil.h"

#include "common/Error.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace pt {
namespace {

// Closes a descriptor on every path out.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::optional<std::string> readFileBytes(const std::filesystem::path& path) {
    Fd f;
    // Without waiting: a pipe in a file's place would otherwise wait for a writer for ever. It is no file.
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string data;
    // The size is only a capacity hint: the loop reads until end of file, so a file that changes
    // size meanwhile comes back as far as it was read.
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(f.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

namespace {

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked; the loop resumes at the first unwritten byte, and
        // a call interrupted by a signal is repeated.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int tryReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes, NewFileAccess access) {
    const std::string target = path.string();
    struct stat st {};
    // The mode for a new file; an existing file's permission bits replace it below, so the
    // replacement keeps them.
    mode_t mode = access == NewFileAccess::Private ? 0600 : 0644;
    if (::stat(target.c_str(), &st) == 0) {
        // A rename would replace a file its user may not write; refuse as writing in place would. A file that
        // nobody may write is marked read-only and is refused to root as well.
        if (!S_ISREG(st.st_mode))
            return EISDIR;
        if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
            return EACCES;
        mode = st.st_mode & 07777;
    }
    // The process id and the counter keep concurrent replacements in this or another process from
    // choosing the same name; for pid 1234 and counter 0, "a/config.ini" gets
    // "a/.config.ini.tmp1234-0". O_EXCL below still refuses a name that exists.
    static std::atomic<unsigned> counter{0};
    auto dir = path.parent_path();
    auto tmp = (dir.empty() ? std::filesystem::path(".") : dir) /
               ("." + path.filename().string() + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    const std::string tmpText = tmp.string();
    {
        Fd f;
        f.fd = ::open(tmpText.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (f.fd < 0)
            return errno;
        ::fchmod(f.fd, mode);
        if (!writeAll(f.fd, bytes) || ::fsync(f.fd) != 0) {
            int err = errno;
            ::unlink(tmpText.c_str());
            // EIO is returned if errno is 0, so a failure is never read as success.
            return err ? err : EIO;
        }
    }
    // rename replaces the name in one step within a file system, so readers see the old or the new
    // file; on failure the temporary is removed and the target is untouched.
    if (::rename(tmpText.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpText.c_str());
        return err;
    }
    return 0;
}

void replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes, NewFileAccess access) {
    if (tryReplaceFileAtomically(path, bytes, access) != 0)
        throwUnableToWrite(path.string());
}

bool createPrivateFolders(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    if (folder.empty())
        return false;
    std::error_code ec;
    // An existing folder is accepted whatever its mode, and its mode is not changed.
    if (std::filesystem::is_directory(folder, ec))
        return true;
    const auto parent = folder.parent_path();
    // Parents are made first, top down; parent != folder stops the recursion at a root that is its
    // own parent.
    if (!parent.empty() && parent != folder && !createPrivateFolders(parent, error))
        return false;
    if (::mkdir(folder.c_str(), 0700) == 0) {
        ::chmod(folder.c_str(), 0700); // the umask may have taken bits away, never added any; this is exact
        return true;
    }
    // Another process may have made the folder between the check and mkdir; that counts as
    // success.
    if (errno == EEXIST && std::filesystem::is_directory(folder, ec))
        return true;
    error = std::error_code(errno, std::generic_category());
    return false;
}

int openPrivateFile(const std::filesystem::path& path, int flags) {
    // O_EXCL makes this call create only a missing file, so the exact 0600 mode is set on new
    // files alone.
    const int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    // The file exists: it is opened with the caller's flags minus the creating ones, and its mode
    // is left as it is.
    return ::open(path.c_str(), (flags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC);
}

} // namespace pt
