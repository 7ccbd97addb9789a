#include "ftp/DataTransfer.h"

#include "ftp/FileAreaHooks.h"
#include "ftp/StopSignal.h"

#include <vector>

namespace pt::ftp {

namespace {

constexpr std::size_t kPieceSize = 102400;
// How long the end of an upload waits for a closing control connection that tells a dead client.
constexpr std::chrono::milliseconds kClientGoneGrace{10};

} // namespace

DataTransfer::DataTransfer(Control control, const StopSignal& stop, std::chrono::milliseconds idleLimit)
    : m_control(std::move(control)), m_stop(stop), m_idleLimit(idleLimit) {}

void DataTransfer::watchControl() {
    if (!m_control.closed) {
        m_control.readControl();
    }
}

bool DataTransfer::waitForData(bool forWriting, std::chrono::steady_clock::time_point lastProgress) {
    const auto deadline = lastProgress + m_idleLimit;
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // A closed control connection has nothing more to say; it is left out.
        const auto ready =
            m_data.waitWithControl(forWriting, m_control.closed ? nullptr : &m_control.socket, m_stop, left);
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

TransferEnd DataTransfer::send(std::string_view bytes) {
    auto lastProgress = std::chrono::steady_clock::now();
    while (!bytes.empty()) {
        if (m_abortRequested) {
            return TransferEnd::Aborted;
        }
        if (m_stop.raised()) {
            return TransferEnd::Broken;
        }
        const auto sent = m_data.sendSome(bytes.substr(0, kPieceSize));
        if (sent.moved()) {
            bytes.remove_prefix(sent.bytes);
            lastProgress = std::chrono::steady_clock::now();
            watchControl();
            continue;
        }
        if (sent.status == IoStatus::Failed) {
            return TransferEnd::Broken;
        }
        if (!waitForData(true, lastProgress)) {
            return TransferEnd::Broken; // no byte moved for too long, or the server stops
        }
    }
    return m_abortRequested ? TransferEnd::Aborted : TransferEnd::Done;
}

TransferEnd DataTransfer::sendFile(int fileDescriptor) {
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
        const auto sent = m_data.sendFileSome(fileDescriptor, kPieceSize);
        if (sent.moved()) {
            lastProgress = std::chrono::steady_clock::now();
            if (++piecesSinceLook == kPiecesPerLook) {
                piecesSinceLook = 0;
                watchControl();
            }
            continue;
        }
        if (sent.status == IoStatus::Closed) {
            return TransferEnd::Done; // the file's end
        }
        if (sent.status != IoStatus::WouldBlock) {
            return TransferEnd::Broken;
        }
        if (!waitForData(true, lastProgress)) {
            return TransferEnd::Broken;
        }
    }
}

TransferEnd DataTransfer::receive(DataStream& stream) {
    std::vector<char> buffer(kPieceSize);
    auto lastProgress = std::chrono::steady_clock::now();
    while (true) {
        if (m_abortRequested) {
            return TransferEnd::Aborted;
        }
        if (m_stop.raised()) {
            return TransferEnd::Broken; // an upload that never waits for bytes would never see the stop
        }
        const auto got = m_data.receive(buffer.data(), buffer.size());
        if (got.moved()) {
            stream.write(buffer.data(), got.bytes);
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (got.status == IoStatus::Closed) {
            return TransferEnd::Done; // the client's orderly close ends an upload
        }
        if (got.status != IoStatus::WouldBlock) {
            return TransferEnd::Broken;
        }
        if (!waitForData(false, lastProgress)) {
            return TransferEnd::Broken;
        }
    }
}

bool DataTransfer::clientGone() {
    // A client that dies mid-upload has its sockets closed by its system, which looks like the orderly end of
    // the upload. Its control connection closes at the same moment (usually first), while a living client
    // keeps it open to hear the final reply.
    if (!m_control.closed && m_control.socket.waitReadable(m_stop, kClientGoneGrace) == WaitResult::Ready) {
        watchControl();
    }
    return m_control.closed;
}

} // namespace pt::ftp
