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
    if (m_fd && m_exclusive == exclusive)
        return true;
    bool fresh = !m_fd;
    if (fresh) {
        m_fd = openPrivateFile(m_path, O_RDWR);
        if (!m_fd)
            throw Error("Cannot open file \"" + m_path.string() + "\". " + std::strerror(errno));
    }
    int rc;
    do
        rc = ::flock(m_fd.get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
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
    if (::flock(m_fd.get(), LOCK_SH | LOCK_NB) != 0)
        unlock();
    else
        m_exclusive = false;
    return false;
}

void LockFile::unlock() {
    m_fd.reset(); // closing the descriptor drops its lock
    m_exclusive = false;
}

} // namespace pt
