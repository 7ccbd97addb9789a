#include "store/LockFile.h"

#include "common/Error.h"
#include "common/FileUtil.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pt {

LockFile::~LockFile() {
    unlock();
}

bool LockFile::tryLock(bool exclusive) {
    if (m_fd >= 0 && m_exclusive == exclusive)
        return true;
    bool fresh = m_fd < 0;
    if (fresh) {
        m_fd = openPrivateFile(m_path, O_RDWR);
        if (m_fd < 0)
            throw Error("Cannot open file \"" + m_path.string() + "\". " + std::strerror(errno));
    }
    int rc;
    do
        rc = ::flock(m_fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        m_exclusive = exclusive;
        return true;
    }
    if (fresh) {
        unlock();
        return false;
    }
    // A conversion may drop the old lock before it fails; take the shared lock back.
    if (::flock(m_fd, LOCK_SH | LOCK_NB) != 0)
        unlock();
    else
        m_exclusive = false;
    return false;
}

void LockFile::unlock() {
    if (m_fd >= 0)
        ::close(m_fd); // closing the descriptor drops its lock
    m_fd = -1;
    m_exclusive = false;
}

} // namespace pt
