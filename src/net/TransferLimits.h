#pragma once
// Bounds of one network operation: time to connect, time for the whole operation, bytes taken in, and a flag
// that ends it early.

#include <atomic>
#include <chrono>
#include <cstddef>

namespace pt::net {

struct TransferLimits {
    /// Time to resolve the host and open the connection.
    std::chrono::milliseconds connect{5000};
    /// Time for the whole operation, connection included.
    std::chrono::milliseconds total{15000};
    /// Largest body a download accepts; a larger one fails and is dropped.
    std::size_t maxBytes = 2 * 1024 * 1024;
    /// When set and true, a running transfer stops at its next progress call (about once a second or sooner).
    const std::atomic<bool>* cancel = nullptr;
};

} // namespace pt::net
