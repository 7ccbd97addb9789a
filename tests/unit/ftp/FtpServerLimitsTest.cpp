/*
 * Tests of FtpServer's lifecycle and limits on a loopback port over the in-memory area. They cover
 * starting and stopping twice, taking the same port again after a stop, a stop that ends
 * operations still waiting, a start on a busy port, the connection cap, the idle timeout, overlong
 * command lines and 500 open connections. Each test changes limits first, then calls startServer,
 * which copies them.
 */
#include "FtpServerFixture.h"

#include "common/Error.h"

#include <list>

namespace pt::test {
namespace {

using namespace std::chrono_literals;

// Adds nothing to the fixture. It gives these tests their own suite name and leaves startServer to
// each test.
class FtpServerLimits : public FtpServerFixture {};

TEST_F(FtpServerLimits, StartsOnEveryAddressOfOnePortAndStopsEndingItsConnections) {
    startServer();
    EXPECT_TRUE(server->isRunning());
    // The first address is IPv4 any. Any other address is the IPv6 any address on the same port.
    const auto addresses = server->listeningAddresses();
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(addresses.front(), "0.0.0.0:" + std::to_string(port));
    for (const auto& address : addresses) {
        EXPECT_TRUE(address == "0.0.0.0:" + std::to_string(port) || address == "[::]:" + std::to_string(port))
            << address;
    }
    server->start(); // running: nothing changes
    EXPECT_EQ(server->boundPort(), port);

    FtpTestClient first;
    FtpTestClient second;
    connectLoggedIn(first);
    ASSERT_FALSE(second.connect(port).empty());
    EXPECT_TRUE(eventually([&] { return server->connectionCount() == 2; }));

    server->stop();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->connectionCount(), 0u);
    EXPECT_TRUE(server->listeningAddresses().empty());
    EXPECT_TRUE(first.waitClosed(5s));
    EXPECT_TRUE(second.waitClosed(5s));
    server->stop(); // stopped: nothing happens

    FtpTestClient refused;
    // Nothing listens after the stop, so even a bare connect fails.
    EXPECT_FALSE(refused.connectOnly(port));

    // A new start takes the set port again.
    server->setPort(port);
    server->start();
    EXPECT_EQ(server->boundPort(), port);
    FtpTestClient back;
    EXPECT_EQ(back.connect(port), "220 Indy FTP Server ready.\r\n");
}

TEST_F(FtpServerLimits, StopEndsConnectionsThatWaitInsideAnOperation) {
    startServer(); // the product's 60 s passive wait
    // 32 MiB the client never reads keeps RETR blocked on writing.
    area.putFile("/ftp/big.bin", std::string(32 * 1024 * 1024, 'b'));
    FtpTestClient downloading;
    connectLoggedIn(downloading);
    DataSocket data;
    openPassive(downloading, data);
    ASSERT_EQ(downloading.command("RETR big.bin"), "150 File status okay; about to open data connection.\r\n");
    FtpTestClient waiting;
    connectLoggedIn(waiting);
    // EPSV with no connection leaves LIST waiting for a data connection that never comes.
    ASSERT_TRUE(waiting.command("EPSV").starts_with("229 "));
    ASSERT_EQ(waiting.command("LIST"), "125 Opening ASCII mode data connection for /bin/ls.\r\n");

    const auto start = std::chrono::steady_clock::now();
    server->stop();
    // Stop returns within 2 s even though both operations are blocked.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(server->connectionCount(), 0u);
    EXPECT_TRUE(waiting.waitClosed(5s));
    EXPECT_TRUE(downloading.waitClosed(5s));
}

TEST_F(FtpServerLimits, PortInUseFailsTheStartAndLeavesTheServerStopped) {
    startServer();
    ftp::FtpServer second(area, limits);
    second.setPort(port);
    try {
        second.start();
        FAIL() << "start on a port in use succeeded";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(second.isRunning());
    // A failed start leaves no bound port behind.
    EXPECT_EQ(second.boundPort(), 0u);
    // Once the port is free the same server starts.
    server->stop();
    second.start();
    EXPECT_TRUE(second.isRunning());
}

TEST_F(FtpServerLimits, ConnectionsAboveTheLimitAreRefusedWith421) {
    limits.maxConnections = 3;
    startServer();
    // A list lets the test drop the first client with pop_front while the others stay open.
    std::list<FtpTestClient> clients(3);
    for (auto& client : clients) {
        connectLoggedIn(client); // logged-in connections keep their places
    }
    FtpTestClient extra;
    // The fourth connection is answered 421 and closed, and the count stays at the limit of 3.
    EXPECT_EQ(extra.connect(port), "421 Too many connections, try again later.\r\n");
    EXPECT_TRUE(extra.waitClosed(5s));
    EXPECT_EQ(server->connectionCount(), 3u);

    clients.front().command("QUIT");
    clients.pop_front();
    // After QUIT and the client's removal the count falls to 2, leaving room for one new greeting.
    ASSERT_TRUE(eventually([&] { return server->connectionCount() == 2; }));
    FtpTestClient next;
    EXPECT_EQ(next.connect(port), "220 Indy FTP Server ready.\r\n");
}

TEST_F(FtpServerLimits, IdleConnectionIsClosedWith421) {
    limits.idleTimeout = 1s;
    startServer();
    FtpTestClient client;
    ASSERT_FALSE(client.connect(port).empty());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.readReply(), "421 Idle timeout, closing control connection.\r\n");
    // 900 ms rather than 1 s leaves slack for timing between the greeting and this clock read.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_TRUE(client.waitClosed(5s));
}

TEST_F(FtpServerLimits, OverlongCommandLineIsRefusedAndTheRestOfItDiscarded) {
    startServer();
    FtpTestClient client;
    ASSERT_FALSE(client.connect(port).empty());
    // 8192 bytes past "NOOP " already exceed the limit. The 50000 bytes after that are thrown away
    // up to the CRLF, and the next NOOP is still parsed.
    client.sendRaw("NOOP " + std::string(8192, 'x') + std::string(50000, 'y') + "\r\nNOOP\r\n");
    EXPECT_EQ(client.readReply(), "500 Command line too long.\r\n");
    EXPECT_EQ(client.readReply(), "200 NOOP Command successful.\r\n");
    // A line of exactly the limit is still a command.
    const auto longest = "NOOP " + std::string(8192 - 5, 'x');
    EXPECT_EQ(client.command(longest), "200 NOOP Command successful.\r\n");
}

TEST_F(FtpServerLimits, FiveHundredConnectionsAreHeldAndServedAtOnce) {
    constexpr int kCount = 500;
    // Every client comes from loopback, so the per-address limit is raised to let all 500 in.
    limits.maxConnectionsPerAddress = kCount; // all from loopback
    startServer();
    std::vector<std::unique_ptr<FtpTestClient>> clients;
    for (int i = 0; i < kCount; ++i) {
        clients.push_back(std::make_unique<FtpTestClient>());
        // All 500 connect before any greeting is read, so they are open together.
        ASSERT_TRUE(clients.back()->connectOnly(port)) << i;
    }
    for (auto& client : clients) {
        ASSERT_EQ(client->readReply(), "220 Indy FTP Server ready.\r\n");
    }
    EXPECT_EQ(server->connectionCount(), static_cast<std::size_t>(kCount));
    // Every connection is served while all are open: send to all, then read all.
    for (auto& client : clients) {
        client->sendLine("USER agent");
    }
    for (auto& client : clients) {
        ASSERT_EQ(client->readReply(), "331 User name okay, need password.\r\n");
    }
    // Destroying the clients closes every connection, and the count must fall to zero.
    clients.clear();
    EXPECT_TRUE(eventually([&] { return server->connectionCount() == 0; }));
}

} // namespace
} // namespace pt::test
