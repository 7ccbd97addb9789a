#pragma once
// A server on a loopback port over the in-memory file area, with limits short enough for tests.

#include "FtpTestClient.h"
#include "MemoryFileArea.h"
#include "ftp/FtpServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace pt::test {

class FtpServerFixture : public ::testing::Test {
protected:
    void SetUp() override { limits.failedPasswordDelay = std::chrono::milliseconds(20); }
    void TearDown() override { server.reset(); }

    void startServer() {
        server = std::make_unique<ftp::FtpServer>(area, limits);
        server->setPort(0);
        server->start();
        port = server->boundPort();
        ASSERT_NE(port, 0);
    }

    /// A connection logged in with the test account.
    void connectLoggedIn(FtpTestClient& client) {
        ASSERT_EQ(client.connect(port), "220 Indy FTP Server ready.\r\n");
        ASSERT_TRUE(client.login(area.login, area.password));
    }

    /// EPSV, then connects the data socket to the announced port.
    static void openPassive(FtpTestClient& client, DataSocket& data) {
        const auto reply = client.command("EPSV");
        ASSERT_TRUE(reply.starts_with("229 Entering Extended Passive Mode (|||")) << reply;
        ASSERT_TRUE(data.connectTo(passivePort(reply)));
    }

    /// Waits (bounded) until the condition holds.
    template <typename Condition>
    static bool eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    }

    MemoryFileArea area;
    ftp::ServerLimits limits;
    std::unique_ptr<ftp::FtpServer> server;
    std::uint16_t port = 0;
};

} // namespace pt::test
