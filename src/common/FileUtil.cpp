#include "common/FileUtil.h"

#include "common/Error.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace pt {
std::optional<std::string> readFileBytes(const std::filesystem::path& path) {
    // Without waiting: a pipe in a file's place would otherwise wait for a writer for ever. It is no file.
    const UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!f)
        return std::nullopt;
    struct stat st {};
    if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(f.get(), buffer, sizeof buffer);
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

namespace {

// Writes the bytes into a synced temporary file beside the path, with the mode of the file it will replace;
// 0 and the temporary file's name, or the errno that stopped it (nothing left behind).
int prepareReplacement(const std::filesystem::path& path, std::string_view bytes, NewFileAccess access,
                       std::string& tmpText) {
    const std::string target = path.string();
    struct stat st {};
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
    static std::atomic<unsigned> counter{0};
    auto dir = path.parent_path();
    auto tmp = (dir.empty() ? std::filesystem::path(".") : dir) /
               ("." + path.filename().string() + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    tmpText = tmp.string();
    const UniqueFd f(::open(tmpText.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!f)
        return errno;
    ::fchmod(f.get(), mode);
    if (!writeAll(f.get(), bytes) || ::fsync(f.get()) != 0) {
        int err = errno;
        ::unlink(tmpText.c_str());
        return err ? err : EIO;
    }
    return 0;
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
    auto dir = path.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
}

} // namespace

int tryReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes, NewFileAccess access) {
    std::string tmpText;
    if (int err = prepareReplacement(path, bytes, access, tmpText))
        return err;
    if (::rename(tmpText.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpText.c_str());
        return err;
    }
    syncFolder(folderOf(path));
    return 0;
}

std::string writeFailureText(const std::filesystem::path& path, int err) {
    std::string reason;
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        reason = "нет места на диске. Освободите место и повторите; файл остался прежним";
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        reason = "нет прав на запись. Дайте пользователю программы право записи в файл и его папку";
        break;
    case EISDIR:
        reason = "на месте файла папка или не обычный файл. Уберите её и повторите";
        break;
    default:
        reason = std::strerror(err);
    }
    return formatMessage("Unable to write to %s", path.string()) + ": " + reason;
}

void replaceFilesTogether(const std::vector<std::pair<std::filesystem::path, std::string>>& files) {
    std::vector<std::string> temps;
    auto dropTemps = [&temps] {
        for (const std::string& t : temps)
            ::unlink(t.c_str());
    };
    for (const auto& [path, bytes] : files) {
        std::string tmp;
        if (int err = prepareReplacement(path, bytes, NewFileAccess::Private, tmp)) {
            dropTemps();
            throw Error(writeFailureText(path, err));
        }
        temps.push_back(tmp);
    }
    // Every new content is on the disk: the renames that follow do not fail for want of space. A rename that
    // fails all the same puts the files renamed before it back.
    std::vector<std::optional<std::string>> before;
    for (const auto& [path, bytes] : files)
        before.push_back(readFileBytes(path));
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (::rename(temps[i].c_str(), files[i].first.c_str()) != 0) {
            const int err = errno;
            for (std::size_t j = i; j < temps.size(); ++j)
                ::unlink(temps[j].c_str());
            for (std::size_t j = 0; j < i; ++j)
                if (before[j])
                    tryReplaceFileAtomically(files[j].first, *before[j]);
            throw Error(writeFailureText(files[i].first, err));
        }
    }
    for (const auto& [path, bytes] : files)
        syncFolder(folderOf(path));
}

void syncFolder(const std::filesystem::path& folder) {
    const UniqueFd f(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (f)
        ::fsync(f.get());
}

void replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes, NewFileAccess access) {
    if (int err = tryReplaceFileAtomically(path, bytes, access); err == ENOSPC || err == EDQUOT)
        throw Error(formatMessage("Unable to write to %s", path.string()) + ": нет места на диске");
    else if (err != 0)
        throwUnableToWrite(path.string());
}

bool createPrivateFolders(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    if (folder.empty())
        return false;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        return true;
    const auto parent = folder.parent_path();
    if (!parent.empty() && parent != folder && !createPrivateFolders(parent, error))
        return false;
    if (::mkdir(folder.c_str(), 0700) == 0) {
        ::chmod(folder.c_str(), 0700); // the umask may have taken bits away, never added any; this is exact
        return true;
    }
    if (errno == EEXIST && std::filesystem::is_directory(folder, ec))
        return true;
    error = std::error_code(errno, std::generic_category());
    return false;
}

UniqueFd openPrivateFile(const std::filesystem::path& path, int flags) {
    UniqueFd fd(::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd) {
        ::fchmod(fd.get(), 0600);
        return fd;
    }
    if (errno != EEXIST)
        return fd;
    return UniqueFd(::open(path.c_str(), (flags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC));
}

} // namespace pt
