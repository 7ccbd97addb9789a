/*
 * Holds at most one prepared data connection and turns it into a connected socket. Each prepare
 * call first drops any earlier preparation, and open clears the mode before trying, so a
 * preparation serves one open whether it succeeds or fails. Active mode connects out from the
 * remembered local address. Passive mode waits on the listener until one deadline passes.
 */
#include "ftp/DataChannel.h"

#include "ftp/StopSignal.h"

namespace pt::ftp {

void DataChannel::prepareActive(SocketAddress remote, SocketAddress from) {
    drop();
    m_remote = std::move(remote);
    m_from = std::move(from);
    m_mode = Mode::Active;
}

void DataChannel::preparePassive(Socket listener) {
    drop();
    m_listener = std::move(listener);
    m_mode = Mode::Passive;
}

void DataChannel::drop() {
    m_listener.close();
    m_mode = Mode::None;
}

DataChannel::OpenResult DataChannel::open(const std::string& clientAddress, std::chrono::milliseconds timeout,
                                          const StopSignal& stop, Socket& out) {
    const Mode mode = m_mode;
    m_mode = Mode::None;
    if (mode == Mode::Active) {
        out = Socket::connectTo(m_remote, timeout, stop, &m_from);
        // Checked even after a connect that succeeded, so a stop during connecting reports
        // Stopped.
        if (stop.raised()) {
            return OpenResult::Stopped;
        }
        return out.valid() ? OpenResult::Open : OpenResult::Failed;
    }
    if (mode != Mode::Passive) {
        return OpenResult::Failed;
    }
    // The listener leaves the channel here, so a later drop or prepare does not touch it.
    Socket listener = std::move(m_listener);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Rounded up, so a remainder of 0.4 ms waits 1 ms instead of counting as timed out. Each
        // pass waits only for what is left of the single deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return OpenResult::TimedOut;
        }
        switch (listener.waitReadable(stop, left)) {
        case WaitResult::Stopped:
            return OpenResult::Stopped;
        case WaitResult::Timeout:
            return OpenResult::TimedOut;
        case WaitResult::Failed:
            return OpenResult::Failed;
        case WaitResult::Ready:
            break;
        }
        Socket peer = listener.accept();
        if (!peer.valid()) {
            continue; // the waiting connection went away again
        }
        const auto peerAddress = peer.peerAddress().address;
        if (peerAddress.empty()) {
            return OpenResult::Failed; // the peer reset the connection before it was taken
        }
        // Compared as exact text. A foreign peer ends the wait at once, and no later peer is
        // accepted.
        if (peerAddress != clientAddress) {
            return OpenResult::ForeignPeer;
        }
        out = std::move(peer);
        return OpenResult::Open;
    }
}

} // namespace pt::ftp
