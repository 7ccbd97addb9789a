#pragma once
// A one-way signal that every waiting socket of the server also watches, so that stop() wakes them all.

#include "common/UniqueFd.h"

#include <atomic>

namespace pt::ftp {

/// Raised once when the server stops; its descriptor then stays readable for every poll that includes it.
class StopSignal {
public:
    StopSignal(); // raises pt::Error when no pipe can be made
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise();
    bool raised() const { return m_raised.load(); }
    /// The descriptor to poll for reading.
    int fd() const { return m_readFd.get(); }

private:
    UniqueFd m_readFd;
    UniqueFd m_writeFd;
    std::atomic<bool> m_raised{false};
};

} // namespace pt::ftp
