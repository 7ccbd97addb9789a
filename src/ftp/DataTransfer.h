#pragma once
// The data side of one operation: moves its bytes over the data connection while the control connection is
// watched for ABOR, STAT and a client that has gone, apart from the handling of commands.

#include "ftp/Socket.h"

#include <chrono>
#include <functional>
#include <string_view>
#include <utility>

namespace pt::ftp {

class DataStream;
class StopSignal;

/// How the data side of one operation ended.
enum class TransferEnd { Done, Aborted, Broken };

/// Moves the bytes of one operation at a time over its data socket, and holds the abort flag that ABOR raises
/// while an operation runs. Between pieces and while it waits, it has the control connection read through
/// `readControl`, which may raise the flag or close the connection.
class DataTransfer {
public:
    /// What a transfer watches of its control connection.
    struct Control {
        const Socket& socket;              ///< waited on together with the data socket
        const bool& closed;                ///< the client closed or broke it: no more looks
        std::function<void()> readControl; ///< reads what the client has sent, without waiting
    };

    DataTransfer(Control control, const StopSignal& stop, std::chrono::milliseconds idleLimit);
    DataTransfer(const DataTransfer&) = delete;
    DataTransfer& operator=(const DataTransfer&) = delete;

    /// Takes the data connection of the operation that starts.
    void begin(Socket data) { m_data = std::move(data); }
    /// Closes the data connection (the end of the operation's data).
    void closeData() { m_data.close(); }

    /// Sends all bytes; Done when every byte went.
    TransferEnd send(std::string_view bytes);
    /// Sends an open file from its current position to its end, straight from the file to the socket.
    TransferEnd sendFile(int fileDescriptor);
    /// Writes what the client sends into the stream until it closes its side (Done).
    TransferEnd receive(DataStream& stream);
    /// After an upload's orderly end: true when the client has gone, which its system makes look the same.
    bool clientGone();
    /// Reads what the client has sent on the control connection, unless it is closed.
    void watchControl();

    /// The abort flag: ABOR arrived during the running operation (or the connection must end at once).
    void requestAbort() { m_abortRequested = true; }
    bool abortRequested() const { return m_abortRequested; }
    /// Clears the flag; true when it was raised.
    bool takeAbort() { return std::exchange(m_abortRequested, false); }

private:
    bool waitForData(bool forWriting, std::chrono::steady_clock::time_point lastProgress);

    Control m_control;
    const StopSignal& m_stop;
    std::chrono::milliseconds m_idleLimit; ///< the longest a transfer goes without a byte moving
    Socket m_data;
    bool m_abortRequested = false;
};

} // namespace pt::ftp
