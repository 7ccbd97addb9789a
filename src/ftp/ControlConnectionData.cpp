// The data side of a control connection: preparing data connections, transfers and listings.

#include "common/Error.h"
#include "common/IntText.h"
#include "common/Text.h"
#include "ftp/ControlConnection.h"
#include "ftp/DataAddress.h"
#include "ftp/PathResolution.h"
#include "ftp/ReplyCodes.h"
#include "ftp/StopSignal.h"

#include <atomic>
#include <cstdio>
#include <utility>
#include <vector>

namespace pt::ftp {

namespace {

constexpr std::size_t kPieceSize = 102400;
constexpr int kPassiveBacklog = 15;
// How long the end of an upload waits for a closing control connection that tells a dead client.
constexpr std::chrono::milliseconds kClientGoneGrace{10};

// "Temp" and eight hexadecimal digits: a millisecond clock reading to start with, counting up with each name given
// out and past every name that `taken` reports, so that no existing file is replaced.
template <typename Taken> std::string uniqueStoreName(Taken taken) {
    static std::atomic<std::uint32_t> next{static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count())};
    while (true) {
        char name[16];
        std::snprintf(name, sizeof name, "Temp%08X", static_cast<unsigned>(next.fetch_add(1)));
        if (!taken(std::string(name))) {
            return name;
        }
    }
}

} // namespace

// --- Preparing data connections ---

void ControlConnection::port(const std::string& argument) {
    m_state.portRefused = false;
    if (m_state.epsvAll) {
        return reply(reply::kParameterError, formatMessage(reply::kNotAllowedAfterEpsvAll, "PORT"));
    }
    prepareActive(decidePort(argument, controlPeer()), reply::kPortOk);
}

void ControlConnection::extendedPort(const std::string& argument) {
    m_state.portRefused = false;
    prepareActive(decideEprt(argument, controlPeer(), ipv6Available()), reply::kEprtOk);
}

ControlPeer ControlConnection::controlPeer() const {
    return ControlPeer{m_peer.address, m_peer.ipv6 ? kIpv6 : kIpv4};
}

void ControlConnection::prepareActive(const ActiveDecision& decision, std::string_view okText) {
    if (!decision.endpoint) {
        m_state.portRefused = true;
        return reply(decision.refusal.code, decision.refusal.text);
    }
    const auto& endpoint = *decision.endpoint;
    // The data connection leaves from the address the client reached the server on, as clients expect.
    m_state.dataChannel.prepareActive(SocketAddress{endpoint.address, endpoint.port, endpoint.family == kIpv6},
                                      SocketAddress{m_local.address, 0, m_local.ipv6});
    reply(reply::kOk, okText);
}

Socket ControlConnection::bindPassiveListener() {
    m_state.dataChannel.drop();
    // Port 0: the system picks a free port, so several passive transfers can run at once.
    return Socket::listenOn(SocketAddress{m_local.address, 0, m_local.ipv6}, kPassiveBacklog);
}

void ControlConnection::passive(std::string_view commandName) {
    if (m_state.epsvAll) {
        return reply(reply::kParameterError, formatMessage(reply::kNotAllowedAfterEpsvAll, commandName));
    }
    if (m_local.ipv6) {
        return reply(reply::kSyntaxError, reply::kPassiveIpv4Only);
    }
    Socket listener = bindPassiveListener();
    const auto bound = listener.localAddress();
    m_state.dataChannel.preparePassive(std::move(listener));
    reply(reply::kPassive, pasvReplyText(bound.address, bound.port));
}

void ControlConnection::singlePortPassive() {
    if (m_state.epsvAll) {
        return reply(reply::kParameterError, formatMessage(reply::kNotAllowedAfterEpsvAll, "SPSV"));
    }
    Socket listener = bindPassiveListener();
    const auto port = listener.localAddress().port;
    m_state.dataChannel.preparePassive(std::move(listener));
    reply(reply::kPassive, spsvReplyText(port));
}

void ControlConnection::extendedPassive(const std::string& argument) {
    const auto decision = decideEpsv(argument, m_local.ipv6 ? kIpv6 : kIpv4, ipv6Available());
    if (decision.kind == PassiveDecision::Kind::All) {
        m_state.epsvAll = true;
    }
    if (decision.kind != PassiveDecision::Kind::Prepare) {
        return reply(decision.reply.code, decision.reply.text);
    }
    Socket listener = bindPassiveListener();
    const auto port = listener.localAddress().port;
    m_state.dataChannel.preparePassive(std::move(listener));
    reply(reply::kExtendedPassive, epsvReplyText(port));
}

// --- Moving data ---

bool ControlConnection::openData(Socket& data, std::unique_ptr<DataStream>* stream) {
    const auto waitLimit = std::chrono::milliseconds(m_limits.passiveAcceptTimeout);
    const auto result = m_state.dataChannel.open(m_peer.address, waitLimit, m_stop, data);
    if (result == DataChannel::OpenResult::Open) {
        return true;
    }
    // The transfer never starts: its file is let go before the client hears why, so a dropped upload has
    // already left the earlier file in place when the reply arrives.
    if (stream) {
        stream->reset();
    }
    switch (result) {
    case DataChannel::OpenResult::Open:
        return true;
    case DataChannel::OpenResult::TimedOut:
        reply(reply::kCantOpenData, reply::kCantOpenDataText);
        return false;
    case DataChannel::OpenResult::ForeignPeer:
        m_state.portRefused = true;
        reply(reply::kParameterNotImplemented, kForeignAddressText);
        reply(reply::kTransferAborted, reply::kTransferAbortedText);
        return false;
    case DataChannel::OpenResult::Stopped:
        m_closing = true;
        return false;
    case DataChannel::OpenResult::Failed:
        break;
    }
    reply(reply::kTransferAborted, reply::kTransferAbortedText);
    return false;
}

bool ControlConnection::waitForData(Socket& data, bool forWriting, std::chrono::steady_clock::time_point lastProgress) {
    const auto deadline = lastProgress + std::chrono::milliseconds(m_limits.dataIdleTimeout);
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // A closed control connection has nothing more to say; it is left out.
        const auto ready = data.waitWithControl(forWriting, m_controlClosed ? nullptr : &m_socket, m_stop, left);
        if (ready.result == WaitResult::Stopped || ready.result == WaitResult::Failed) {
            return false;
        }
        if (ready.control) {
            watchControl();
        }
        if (ready.data || m_abortRequested) {
            return true;
        }
    }
}

ControlConnection::TransferEnd ControlConnection::sendData(Socket& data, std::string_view bytes) {
    auto lastProgress = std::chrono::steady_clock::now();
    while (!bytes.empty()) {
        if (m_abortRequested) {
            return TransferEnd::Aborted;
        }
        if (m_stop.raised()) {
            return TransferEnd::Broken;
        }
        const auto piece = bytes.substr(0, kPieceSize);
        const long sent = data.sendSome(piece);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            lastProgress = std::chrono::steady_clock::now();
            watchControl();
            continue;
        }
        if (sent == -2) {
            return TransferEnd::Broken;
        }
        if (!waitForData(data, true, lastProgress)) {
            return TransferEnd::Broken; // no byte moved for too long, or the server stops
        }
    }
    return m_abortRequested ? TransferEnd::Aborted : TransferEnd::Done;
}

ControlConnection::TransferEnd ControlConnection::sendFile(Socket& data, int fileDescriptor) {
    auto lastProgress = std::chrono::steady_clock::now();
    // A look at the control connection costs a system call; while the file streams out at full speed, one
    // look every few pieces keeps ABOR and STAT prompt (well under a millisecond apart on loopback).
    constexpr int kPiecesPerLook = 8;
    int piecesSinceLook = 0;
    while (true) {
        if (m_abortRequested) {
            return TransferEnd::Aborted;
        }
        if (m_stop.raised()) {
            return TransferEnd::Broken; // a client that takes the file as fast as it goes never waits
        }
        const long sent = data.sendFileSome(fileDescriptor, kPieceSize);
        if (sent > 0) {
            lastProgress = std::chrono::steady_clock::now();
            if (++piecesSinceLook == kPiecesPerLook) {
                piecesSinceLook = 0;
                watchControl();
            }
            continue;
        }
        if (sent == 0) {
            return TransferEnd::Done;
        }
        if (sent == -2) {
            return TransferEnd::Broken;
        }
        if (!waitForData(data, true, lastProgress)) {
            return TransferEnd::Broken;
        }
    }
}

ControlConnection::TransferEnd ControlConnection::receiveData(Socket& data, DataStream& stream) {
    std::vector<char> buffer(kPieceSize);
    auto lastProgress = std::chrono::steady_clock::now();
    while (true) {
        if (m_abortRequested) {
            return TransferEnd::Aborted;
        }
        if (m_stop.raised()) {
            return TransferEnd::Broken; // an upload that never waits for bytes would never see the stop
        }
        const long n = data.receive(buffer.data(), buffer.size());
        if (n > 0) {
            stream.write(buffer.data(), static_cast<std::size_t>(n));
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (n == 0) {
            return TransferEnd::Done; // the client's orderly close ends an upload
        }
        if (n == -2) {
            return TransferEnd::Broken;
        }
        if (!waitForData(data, false, lastProgress)) {
            return TransferEnd::Broken;
        }
    }
}

bool ControlConnection::clientGone() {
    // A client that dies mid-upload has its sockets closed by its system, which looks like the orderly end of
    // the upload. Its control connection closes at the same moment (usually first), while a living client
    // keeps it open to hear the final reply.
    if (!m_controlClosed && m_socket.waitReadable(m_stop, kClientGoneGrace) == WaitResult::Ready) {
        watchControl();
    }
    return m_controlClosed;
}

void ControlConnection::finishTransfer(TransferEnd end) {
    watchControl();
    if (end == TransferEnd::Done) {
        reply(reply::kDataClosing, reply::kDataClosingText);
    } else {
        reply(reply::kTransferAborted, reply::kTransferAbortedText);
    }
    if (m_abortRequested) {
        m_abortRequested = false;
        reply(reply::kDataClosing, reply::kDataClosingText);
    }
    if (m_stop.raised()) {
        m_closing = true;
    }
}

void ControlConnection::retrieve(const std::string& argument) {
    // A restart offset serves the next transfer command only, whatever becomes of it.
    const std::int64_t offset = std::exchange(m_state.restartOffset, 0);
    if (m_state.portRefused || !m_state.dataChannel.prepared()) {
        return reply(reply::kCantOpenData, reply::kCantOpenDataText);
    }
    std::unique_ptr<DataStream> stream;
    try {
        stream = files().onRetrieveFile(resolve(argument));
        if (stream) {
            stream->seek(offset);
        }
    } catch (...) {
        m_state.dataChannel.drop();
        throw;
    }
    if (!stream) {
        m_state.dataChannel.drop();
        return reply(reply::kActionNotTaken, reply::kLocalError);
    }
    reply(reply::kFileStatusOk, reply::kAboutToOpen);
    Socket data;
    if (!openData(data, &stream)) {
        return;
    }
    TransferEnd end = TransferEnd::Done;
    if (const int fd = stream->fileDescriptor(); fd >= 0) {
        // The system moves the file's bytes to the socket itself.
        end = sendFile(data, fd);
        data.close();
        stream.reset();
        return finishTransfer(end);
    }
    std::vector<char> buffer(kPieceSize);
    try {
        while (end == TransferEnd::Done) {
            const auto n = stream->read(buffer.data(), buffer.size());
            if (n == 0) {
                break;
            }
            end = sendData(data, std::string_view(buffer.data(), n));
        }
    } catch (const std::exception& e) {
        // The file failed under the transfer: its own failure reply ends the operation.
        data.close();
        reply(m_current->failureCode, e.what());
        m_abortRequested = false;
        return;
    }
    data.close();
    stream.reset();
    finishTransfer(end);
}

void ControlConnection::store(Command command, const std::string& argument) {
    // A restart offset serves the next transfer command only, whatever becomes of it (APPE ignores it).
    const std::int64_t restartOffset = std::exchange(m_state.restartOffset, 0);
    if (!m_state.dataChannel.prepared()) {
        return reply(reply::kCantOpenData, reply::kCantOpenDataText);
    }
    const bool append = command == Command::Appe;
    std::string name = argument;
    if (command == Command::Stou) {
        name =
            uniqueStoreName([this](const std::string& candidate) { return files().entryExists(resolve(candidate)); });
    }
    const std::int64_t offset = append ? 0 : restartOffset;
    std::unique_ptr<DataStream> stream;
    try {
        stream = files().onStoreFile(resolve(name), append, offset);
    } catch (const FileAreaRefusal& e) {
        // No room on the disk, or a file past the size limit: the refusal's own code.
        m_state.dataChannel.drop();
        return reply(e.code(), e.what());
    } catch (const std::exception& e) {
        // The file area refused before any transfer: 550 for STOR, STOU and APPE alike.
        m_state.dataChannel.drop();
        return reply(reply::kActionNotTaken, e.what());
    } catch (...) {
        m_state.dataChannel.drop();
        throw;
    }
    if (!stream) {
        m_state.dataChannel.drop();
        return reply(reply::kActionNotTaken, reply::kLocalError);
    }
    reply(reply::kFileStatusOk,
          command == Command::Stou ? formatMessage(reply::kStouFile, name) : std::string(reply::kAboutToOpen));
    Socket data;
    if (!openData(data, &stream)) {
        return;
    }
    TransferEnd end = TransferEnd::Done;
    try {
        end = receiveData(data, *stream);
        data.close();
        if (end == TransferEnd::Done && clientGone()) {
            end = TransferEnd::Broken;
        }
        if (end == TransferEnd::Done) {
            stream->finish();
        }
    } catch (const std::exception& e) {
        // Writing or finishing the file failed (or it grew past the size limit): the upload is dropped and the
        // client hears why.
        data.close();
        stream.reset();
        watchControl();
        const auto* refusal = dynamic_cast<const FileAreaRefusal*>(&e);
        reply(refusal ? refusal->code() : m_current->failureCode, e.what());
        m_abortRequested = false;
        return;
    }
    // An upload that did not end normally is dropped without finish(): the earlier file stays as it was.
    stream.reset();
    finishTransfer(end);
}

} // namespace pt::ftp
