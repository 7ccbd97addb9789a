/*
 * Wraps an open file descriptor as one transfer's data stream, with reads and writes looping over
 * the POSIX calls, retrying on EINTR and turning other failures into exceptions that name the
 * shown path. A replacing upload writes into a temporary file inside a folder held by a second
 * descriptor. finish() cuts the file at the current offset, closes it and renames the temporary
 * onto the target name, and the destructor unlinks any temporary that was never renamed. limitSize
 * arms a byte ceiling that write checks before any byte goes out, and a refused in-place write
 * makes the destructor cut the file back to its recorded length.
 */
#include "ftp/LocalFileStream.h"

#include "common/Error.h"
#include "common/FileUtil.h"
#include "ftp/ReplyCodes.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pt::ftp {

namespace {

// The operating system's text for an error number, without trailing spaces and periods.
std::string systemText(int error) {
    // Trailing spaces and periods are stripped because callers append this after their own ". ",
    // so a message ending "directory." comes out as "directory" with no doubled period.
    std::string message = std::system_category().message(error);
    while (!message.empty() && (message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

} // namespace

LocalFileStream::LocalFileStream(int fd, std::filesystem::path shownPath)
    : m_fd(fd), m_shownPath(std::move(shownPath)) {}

LocalFileStream::LocalFileStream(int fd, std::filesystem::path shownPath, int folderFd, std::string temporaryName,
                                 std::string targetName)
    : m_fd(fd), m_shownPath(std::move(shownPath)), m_folderFd(folderFd), m_temporaryName(std::move(temporaryName)),
      m_targetName(std::move(targetName)) {}

// The truncate has to come before close because it needs the descriptor. The temporary is unlinked
// only while its name is still set, and finish() clears that name after a successful rename, so a
// finished upload is never removed.
LocalFileStream::~LocalFileStream() {
    if (m_fd >= 0) {
        // m_formerLength is only ever set by limitSize with a positive limit on a stream without a
        // temporary, so only a refused in-place write is rolled back here.
        if (m_refused && m_temporaryName.empty() && m_formerLength >= 0) {
            [[maybe_unused]] const int ignored = ::ftruncate(m_fd, static_cast<off_t>(m_formerLength));
        }
        ::close(m_fd);
    }
    if (m_folderFd >= 0) {
        if (!m_temporaryName.empty()) {
            ::unlinkat(m_folderFd, m_temporaryName.c_str(), 0);
        }
        ::close(m_folderFd);
    }
}

// Returns 0 at end of file. An EINTR interruption is retried rather than reported, so a signal
// never looks like a short or failed read.
std::size_t LocalFileStream::read(char* buffer, std::size_t n) {
    while (true) {
        const ssize_t got = ::read(m_fd, buffer, n);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw Error("Cannot read file \"" + pathText(m_shownPath) + "\". " + systemText(errno));
        }
    }
}

// A limit of 0 or below turns checking off. Otherwise the count starts from the descriptor's
// current offset, so bytes already in a file resumed at offset 500 count toward the limit.
void LocalFileStream::limitSize(std::int64_t maxBytes) {
    m_maxBytes = maxBytes;
    if (maxBytes <= 0) {
        return;
    }
    m_position = ::lseek(m_fd, 0, SEEK_CUR);
    struct stat info {};
    // A temporary upload needs no former length, since the destructor deletes it whole when it is
    // left unfinished.
    if (m_temporaryName.empty() && ::fstat(m_fd, &info) == 0) {
        m_formerLength = info.st_size;
    }
}

void LocalFileStream::write(const char* buffer, std::size_t n) {
    // The check runs before any byte is written, so a refused block leaves nothing in the file.
    // For example, with limit 1000, position 900 and n 200, 1100 > 1000 is refused and m_refused
    // is set.
    if (m_maxBytes > 0) {
        if (m_position + static_cast<std::int64_t>(n) > m_maxBytes) {
            m_refused = true;
            throw FileAreaRefusal(reply::kExceededStorage, std::string(reply::kExceededStorageText));
        }
        m_position += static_cast<std::int64_t>(n);
    }
    // write may accept fewer bytes than asked, so the loop moves the buffer forward until all n
    // are out.
    while (n > 0) {
        const ssize_t put = ::write(m_fd, buffer, n);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 is treated as failure too, which stops the loop from spinning without
        // progress.
        if (put <= 0) {
            throwUnableToWrite(pathText(m_shownPath));
        }
        buffer += put;
        n -= static_cast<std::size_t>(put);
    }
}

void LocalFileStream::seek(std::int64_t offset) {
    if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        throw Error("Cannot open file \"" + pathText(m_shownPath) + "\". " + systemText(errno));
    }
    // Keeping m_position in step with the new offset makes an armed limit count from where the
    // next write really lands.
    m_position = offset;
}

void LocalFileStream::finish() {
    // A second call after a completed rename finds the descriptor already closed and does nothing.
    if (m_fd < 0) {
        return;
    }
    // Nothing stays beyond the last byte received (an in-place rewrite may be shorter than the old file).
    const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(m_fd, end) != 0) {
        throwUnableToWrite(pathText(m_shownPath));
    }
    if (m_temporaryName.empty()) {
        return;
    }
    // The descriptor is taken out before closing so the destructor cannot close it a second time.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) {
        throwUnableToWrite(pathText(m_shownPath));
    }
    // Both names are resolved in the same held folder, so the rename replaces the target in place.
    // The name is cleared afterwards so the destructor will not unlink the file now under the
    // target's name.
    if (::renameat(m_folderFd, m_temporaryName.c_str(), m_folderFd, m_targetName.c_str()) != 0) {
        throw Error("Cannot create file \"" + pathText(m_shownPath) + "\". " + systemText(errno));
    }
    m_temporaryName.clear();
}

} // namespace pt::ftp
