#pragma once
// The data connection that PORT, EPRT, PASV, EPSV or SPSV prepares, and its opening for one operation.

#include "ftp/Socket.h"

#include <chrono>

namespace pt::ftp {

class StopSignal;

/// At most one prepared data connection per control connection: an address to connect to (active) or a
/// listening socket (passive). Opening it uses the preparation up.
class DataChannel {
public:
    enum class OpenResult {
        Open,        ///< the data socket is connected
        TimedOut,    ///< nobody connected to the passive listener in time
        Failed,      ///< the active connection could not be made
        ForeignPeer, ///< the passive peer came from another address than the control connection's client
        Stopped      ///< the server is stopping
    };

    bool prepared() const { return m_mode != Mode::None; }
    /// An active connection to `remote`, made from the local address `from` (the control connection's).
    void prepareActive(SocketAddress remote, SocketAddress from);
    void preparePassive(Socket listener);
    /// Closes a passive listener and forgets the preparation.
    void drop();

    /// Opens the prepared connection and drops the preparation. `clientAddress` is the control connection's
    /// peer address, which a passive peer must match.
    OpenResult open(const std::string& clientAddress, std::chrono::milliseconds timeout, const StopSignal& stop,
                    Socket& out);

private:
    enum class Mode { None, Active, Passive };
    Mode m_mode = Mode::None;
    SocketAddress m_remote;
    SocketAddress m_from;
    Socket m_listener;
};

} // namespace pt::ftp
