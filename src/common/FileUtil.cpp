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

int tryReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::string target = path.string();
    struct stat st {};
    mode_t mode = 0644;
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
            return err ? err : EIO;
        }
    }
    if (::rename(tmpText.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpText.c_str());
        return err;
    }
    syncFolder(dir.empty() ? std::filesystem::path(".") : dir);
    return 0;
}

void syncFolder(const std::filesystem::path& folder) {
    Fd f;
    f.fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f.fd >= 0)
        ::fsync(f.fd);
}

void replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    if (tryReplaceFileAtomically(path, bytes) != 0)
        throwUnableToWrite(path.string());
}

} // namespace pt
