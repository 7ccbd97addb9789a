// The data side of an operation over socket pairs: how each transfer ends while the control connection is watched.

#include "ftp/DataTransfer.h"
#include "ftp/FileAreaHooks.h"
#include "ftp/StopSignal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <sys/socket.h>

namespace pt::ftp {
namespace {

using namespace std::chrono_literals;

// Both ends of a local stream connection, non-blocking.
std::pair<Socket, Socket> socketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair failed";
        return {};
    }
    return {Socket(fds[0]), Socket(fds[1])};
}

// Collects what an upload writes.
class StringStream : public DataStream {
public:
    std::size_t read(char*, std::size_t) override { return 0; }
    void write(const char* buffer, std::size_t n) override { bytes.append(buffer, n); }
    void seek(std::int64_t) override {}
    void finish() override {}
    std::string bytes;
};

// A transfer on the server ends of two pairs (control and data); the test plays the client on the other ends.
// What the client says on the control connection is read as the connection reads it: "ABOR" raises the flag, a
// close marks the connection closed; "STOP" raises the server's stop signal meanwhile.
class DataTransferTest : public ::testing::Test {
protected:
    DataTransferTest() {
        std::tie(control, clientControl) = socketPair();
        std::tie(data, clientData) = socketPair();
    }

    DataTransfer& start(std::chrono::milliseconds idleLimit) {
        transfer.emplace(DataTransfer::Control{control, controlClosed, [this] { readControl(); }}, stop, idleLimit);
        transfer->begin(std::move(data));
        return *transfer;
    }

    void readControl() {
        char buffer[64];
        const auto got = control.receive(buffer, sizeof buffer);
        if (got.status == IoStatus::Closed || got.status == IoStatus::Failed) {
            controlClosed = true;
        } else if (got.moved() && std::string_view(buffer, got.bytes).starts_with("ABOR")) {
            transfer->requestAbort();
        } else if (got.moved() && std::string_view(buffer, got.bytes).starts_with("STOP")) {
            stop.raise(); // stands for the server stopping while the transfer runs
        }
    }

    StopSignal stop;
    Socket control, clientControl, data, clientData;
    bool controlClosed = false;
    std::optional<DataTransfer> transfer;
};

TEST_F(DataTransferTest, AborEndsADownloadThatTheClientStoppedReading) {
    auto& t = start(10s);
    ASSERT_TRUE(clientControl.sendSome("ABOR\r\n").moved());
    // The client never reads, so the data connection fills and the transfer waits: the wait sees the ABOR.
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(t.send(std::string(16 * 1024 * 1024, 'x')), TransferEnd::Aborted);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_TRUE(t.takeAbort());
    EXPECT_FALSE(t.abortRequested());
}

TEST_F(DataTransferTest, ADownloadThatMovesNothingForTheIdleLimitBreaks) {
    auto& t = start(200ms);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(t.send(std::string(16 * 1024 * 1024, 'x')), TransferEnd::Broken);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 5s);
}

TEST_F(DataTransferTest, TheStopBreaksAWaitingTransfer) {
    auto& t = start(10s);
    ASSERT_TRUE(clientControl.sendSome("STOP\r\n").moved());
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(t.send(std::string(16 * 1024 * 1024, 'x')), TransferEnd::Broken);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_FALSE(t.abortRequested());
}

TEST_F(DataTransferTest, AnUploadEndsDoneAtTheClientsCloseWithEveryByteWritten) {
    auto& t = start(10s);
    ASSERT_TRUE(clientData.sendSome("first line\r\nsecond").moved());
    clientData.close();
    StringStream stream;
    EXPECT_EQ(t.receive(stream), TransferEnd::Done);
    EXPECT_EQ(stream.bytes, "first line\r\nsecond");
    EXPECT_FALSE(t.clientGone()); // its control connection is still open: the client waits for the reply
}

TEST_F(DataTransferTest, AnUploadWhoseControlConnectionClosedTooIsAClientThatHasGone) {
    auto& t = start(10s);
    clientData.close();
    clientControl.close();
    StringStream stream;
    EXPECT_EQ(t.receive(stream), TransferEnd::Done);
    EXPECT_TRUE(t.clientGone());
}

} // namespace
} // namespace pt::ftp
