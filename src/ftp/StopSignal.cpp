/*
 * Creates a non-blocking pipe whose read end waiters poll beside their sockets. Only the first
 * raise writes a byte, which makes that end readable and wakes every poll watching it.
 */
#include "ftp/StopSignal.h"

#include "common/Error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pt::ftp {

StopSignal::StopSignal() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw Error(std::string("Cannot create a stop signal: ") + std::strerror(errno));
    }
    m_readFd.reset(fds[0]);
    m_writeFd.reset(fds[1]);
}

void StopSignal::raise() {
    if (!m_raised.exchange(true)) {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(m_writeFd.get(), &byte, 1);
    }
}

} // namespace pt::ftp
