// The data side of a control connection: preparing data connections, and the commands that move files over them
// (the bytes themselves move in DataTransfer).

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

void ControlConnection::port(const CommandCall& call) {
    m_state.portRefused = false;
    if (m_state.epsvAll) {
        return reply(reply::kParameterError, formatMessage(reply::kNotAllowedAfterEpsvAll, "PORT"));
    }
    prepareActive(decidePort(call.argument, controlPeer()), reply::kPortOk);
}

void ControlConnection::extendedPort(const CommandCall& call) {
    m_state.portRefused = false;
    prepareActive(decideEprt(call.argument, controlPeer(), ipv6Available()), reply::kEprtOk);
}

ControlPeer ControlConnection::controlPeer() const {
    return ControlPeer{m_state.peer.address, m_state.peer.ipv6 ? kIpv6 : kIpv4};
}

void ControlConnection::prepareActive(const ActiveDecision& decision, std::string_view okText) {
    if (!decision.endpoint) {
        m_state.portRefused = true;
        return reply(decision.refusal.code, decision.refusal.text);
    }
    const auto& endpoint = *decision.endpoint;
    // The data connection leaves from the address the client reached the server on, as clients expect.
    m_state.dataChannel.prepareActive(SocketAddress{endpoint.address, endpoint.port, endpoint.family == kIpv6},
                                      SocketAddress{m_state.local.address, 0, m_state.local.ipv6});
    reply(reply::kOk, okText);
}

Socket ControlConnection::bindPassiveListener() {
    m_state.dataChannel.drop();
    // Port 0: the system picks a free port, so several passive transfers can run at once.
    return Socket::listenOn(SocketAddress{m_state.local.address, 0, m_state.local.ipv6}, kPassiveBacklog);
}

void ControlConnection::passive(const CommandCall& call) {
    if (m_state.epsvAll) {
        return reply(reply::kParameterError, formatMessage(reply::kNotAllowedAfterEpsvAll, call.info.name));
    }
    if (m_state.local.ipv6) {
        return reply(reply::kSyntaxError, reply::kPassiveIpv4Only);
    }
    Socket listener = bindPassiveListener();
    const auto bound = listener.localAddress();
    m_state.dataChannel.preparePassive(std::move(listener));
    reply(reply::kPassive, pasvReplyText(bound.address, bound.port));
}

void ControlConnection::singlePortPassive(const CommandCall&) {
    if (m_state.epsvAll) {
        return reply(reply::kParameterError, formatMessage(reply::kNotAllowedAfterEpsvAll, "SPSV"));
    }
    Socket listener = bindPassiveListener();
    const auto port = listener.localAddress().port;
    m_state.dataChannel.preparePassive(std::move(listener));
    reply(reply::kPassive, spsvReplyText(port));
}

void ControlConnection::extendedPassive(const CommandCall& call) {
    const auto decision = decideEpsv(call.argument, m_state.local.ipv6 ? kIpv6 : kIpv4, ipv6Available());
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

bool ControlConnection::openData(std::unique_ptr<DataStream>* stream) {
    const auto waitLimit = std::chrono::milliseconds(m_limits.passiveAcceptTimeout);
    Socket data;
    const auto result = m_state.dataChannel.open(m_state.peer.address, waitLimit, m_stop, data);
    if (result == DataChannel::OpenResult::Open) {
        m_transfer.begin(std::move(data));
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
        m_state.closing = true;
        return false;
    case DataChannel::OpenResult::Failed:
        break;
    }
    reply(reply::kTransferAborted, reply::kTransferAbortedText);
    return false;
}

void ControlConnection::failTransfer(const std::exception& e) {
    m_transfer.closeData();
    m_transfer.watchControl();
    const auto* refusal = dynamic_cast<const FileAreaRefusal*>(&e);
    reply(refusal ? refusal->code() : m_state.current->failureCode, e.what());
    m_transfer.takeAbort();
}

void ControlConnection::finishTransfer(TransferEnd end) {
    m_transfer.closeData();
    m_transfer.watchControl();
    if (end == TransferEnd::Done) {
        reply(reply::kDataClosing, reply::kDataClosingText);
    } else {
        reply(reply::kTransferAborted, reply::kTransferAbortedText);
    }
    if (m_transfer.takeAbort()) {
        reply(reply::kDataClosing, reply::kDataClosingText);
    }
    if (m_stop.raised()) {
        m_state.closing = true;
    }
}

void ControlConnection::retrieve(const CommandCall& call) {
    // A restart offset serves the next transfer command only, whatever becomes of it.
    const std::int64_t offset = std::exchange(m_state.restartOffset, 0);
    if (m_state.portRefused || !m_state.dataChannel.prepared()) {
        return reply(reply::kCantOpenData, reply::kCantOpenDataText);
    }
    std::unique_ptr<DataStream> stream;
    try {
        stream = files().onRetrieveFile(resolve(call.argument));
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
    if (!openData(&stream)) {
        return;
    }
    TransferEnd end = TransferEnd::Done;
    if (const int fd = stream->fileDescriptor(); fd >= 0) {
        // The system moves the file's bytes to the socket itself.
        end = m_transfer.sendFile(fd);
        m_transfer.closeData();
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
            end = m_transfer.send(std::string_view(buffer.data(), n));
        }
    } catch (const std::exception& e) {
        // The file failed under the transfer: its own failure reply ends the operation.
        m_transfer.closeData();
        reply(m_state.current->failureCode, e.what());
        m_transfer.takeAbort();
        return;
    }
    m_transfer.closeData();
    stream.reset();
    finishTransfer(end);
}

void ControlConnection::store(const CommandCall& call) {
    const Command command = call.info.command;
    // A restart offset serves the next transfer command only, whatever becomes of it (APPE ignores it).
    const std::int64_t restartOffset = std::exchange(m_state.restartOffset, 0);
    if (!m_state.dataChannel.prepared()) {
        return reply(reply::kCantOpenData, reply::kCantOpenDataText);
    }
    const bool append = command == Command::Appe;
    std::string name = call.argument;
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
    if (!openData(&stream)) {
        return;
    }
    TransferEnd end = TransferEnd::Done;
    try {
        end = m_transfer.receive(*stream);
        m_transfer.closeData();
        if (end == TransferEnd::Done && m_transfer.clientGone()) {
            end = TransferEnd::Broken;
        }
        if (end == TransferEnd::Done) {
            stream->finish();
        }
    } catch (const std::exception& e) {
        // Writing or finishing the file failed (or it grew past the size limit): the upload is dropped and the
        // client hears why.
        m_transfer.closeData();
        stream.reset();
        failTransfer(e);
        return;
    }
    // An upload that did not end normally is dropped without finish(): the earlier file stays as it was.
    stream.reset();
    finishTransfer(end);
}

} // namespace pt::ftp
