// Clients that try to wear the server down: floods, slow pre-login connections, password guessing, thread
// exhaustion, and restart offsets left behind by refused transfers.

#include "FtpServerFixture.h"

#include <list>
#include <vector>

namespace pt::test {
namespace {

using namespace std::chrono_literals;

class FtpHostileClient : public FtpServerFixture {};

TEST_F(FtpHostileClient, LinesQueuedDuringAStalledTransferAreCapped) {
    struct Case {
        std::size_t lines;
        std::size_t lineLength; // "NOOP " and padding
    };
    const Case cases[] = {
        {200, 6},   // past the line cap
        {70, 1000}, // fewer lines, past the byte cap
        {5000, 64}, // a flood
    };
    startServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines of " + std::to_string(c.lineLength));
        FtpTestClient client;
        connectLoggedIn(client);
        DataSocket data;
        openPassive(client, data);
        ASSERT_EQ(client.command("STOR stalled.txt"), "150 File status okay; about to open data connection.\r\n");
        const int dropped = area.droppedUploads;
        std::string flood;
        for (std::size_t i = 0; i < c.lines; ++i) {
            flood += "NOOP " + std::string(c.lineLength - 5, 'x') + "\r\n";
        }
        client.sendRaw(flood);
        EXPECT_EQ(client.readReply(), "421 Too many commands, closing control connection.\r\n");
        EXPECT_TRUE(client.waitClosed(5s));
        EXPECT_TRUE(eventually([&] { return area.droppedUploads == dropped + 1; }));
        EXPECT_FALSE(area.file("/ftp/stalled.txt"));
    }
}

TEST_F(FtpHostileClient, LinesDuringATransferWithinTheCapsWaitForItsEnd) {
    startServer();
    FtpTestClient client;
    connectLoggedIn(client);
    DataSocket data;
    openPassive(client, data);
    ASSERT_EQ(client.command("STOR ok.txt"), "150 File status okay; about to open data connection.\r\n");
    std::string lines;
    for (int i = 0; i < 99; ++i) {
        lines += "NOOP\r\n";
    }
    client.sendRaw(lines);
    data.send("5\n");
    data.close();
    EXPECT_EQ(client.readReply(), "226 Closing data connection.\r\n");
    for (int i = 0; i < 99; ++i) {
        ASSERT_EQ(client.readReply(), "200 NOOP Command successful.\r\n") << i;
    }
    EXPECT_EQ(area.file("/ftp/ok.txt"), "5\n");
}

TEST_F(FtpHostileClient, AConnectionMustLogInWithinTheLoginTime) {
    limits.loginTimeout = 1s;
    startServer();
    FtpTestClient agent;
    connectLoggedIn(agent);
    FtpTestClient chatty;
    ASSERT_EQ(chatty.connect(port), "220 Indy FTP Server ready.\r\n");
    FtpTestClient silent;
    ASSERT_EQ(silent.connect(port), "220 Indy FTP Server ready.\r\n");
    // Talking does not keep a connection that never logs in.
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        reply = chatty.command("USER nobody");
        if (!reply.starts_with("331")) {
            break;
        }
    }
    EXPECT_EQ(reply, "421 Login time-out, closing control connection.\r\n");
    EXPECT_TRUE(chatty.waitClosed(5s));
    EXPECT_EQ(silent.readReply(), "421 Login time-out, closing control connection.\r\n");
    // The logged-in connection stays.
    EXPECT_EQ(agent.command("NOOP"), "200 NOOP Command successful.\r\n");
}

// Connections that never log in, each from an address under its own limit, fill every place; an agent that
// connects then still logs in: the oldest waiting connection gives its place up. Logged-in places are kept.
TEST_F(FtpHostileClient, SilentConnectionsFillingEveryPlaceDoNotShutAgentsOut) {
    limits.maxConnections = 4;
    startServer();
    std::list<FtpTestClient> silent(3);
    int source = 2;
    for (auto& client : silent) {
        ASSERT_EQ(client.connect(port, "127.0.0.1", "127.0.0." + std::to_string(source++)),
                  "220 Indy FTP Server ready.\r\n");
    }
    FtpTestClient first;
    connectLoggedIn(first);
    FtpTestClient second;
    connectLoggedIn(second); // the oldest silent connection gives its place up
    EXPECT_TRUE(silent.front().waitClosed(5s));
    FtpTestClient third;
    connectLoggedIn(third);
    FtpTestClient fourth;
    connectLoggedIn(fourth);
    for (auto* agent : {&first, &second, &third, &fourth}) {
        EXPECT_EQ(agent->command("NOOP"), "200 NOOP Command successful.\r\n");
    }
    // Every place is held by a logged-in connection now: the next one is refused.
    FtpTestClient extra;
    EXPECT_EQ(extra.connect(port, "127.0.0.1", "127.0.0.9"), "421 Too many connections, try again later.\r\n");
    EXPECT_TRUE(eventually([&] { return server->connectionCount() == 4; }));
}

// A client that asks for long replies and never reads them does not outstay its login time either.
TEST_F(FtpHostileClient, AClientThatReadsNoRepliesStillMustLogInWithinTheLoginTime) {
    limits.loginTimeout = 1s;
    startServer();
    FtpTestClient unread;
    ASSERT_EQ(unread.connect(port), "220 Indy FTP Server ready.\r\n");
    std::string lines;
    for (int i = 0; i < 20000; ++i) {
        lines += "HELP\r\n"; // some 40 MB of replies, more than the socket buffers hold
    }
    unread.sendRaw(lines);
    EXPECT_TRUE(eventually([&] { return server->connectionCount() == 0; }, 5s));
}

TEST_F(FtpHostileClient, OneAddressHoldsALimitedNumberOfConnections) {
    limits.maxConnectionsPerAddress = 3;
    startServer();
    std::list<FtpTestClient> held(3);
    for (auto& client : held) {
        ASSERT_EQ(client.connect(port), "220 Indy FTP Server ready.\r\n");
    }
    FtpTestClient refused;
    EXPECT_EQ(refused.connect(port), "421 Too many connections from your address, try again later.\r\n");
    EXPECT_TRUE(refused.waitClosed(5s));
    // Another address is let in.
    FtpTestClient neighbour;
    EXPECT_EQ(neighbour.connect(port, "127.0.0.1", "127.0.0.2"), "220 Indy FTP Server ready.\r\n");
    // A place given up is free again.
    held.front().close();
    held.pop_front();
    ASSERT_TRUE(eventually([&] { return server->connectionCount() == 3; }));
    FtpTestClient next;
    EXPECT_EQ(next.connect(port), "220 Indy FTP Server ready.\r\n");
}

TEST_F(FtpHostileClient, PasswordGuessingIsSlowedPerAddress) {
    startServer();
    // Ten refused passwords over four connections (each closes at its third).
    int refused = 0;
    while (refused < 10) {
        FtpTestClient guesser;
        ASSERT_EQ(guesser.connect(port), "220 Indy FTP Server ready.\r\n");
        for (int attempt = 0; attempt < 3 && refused < 10; ++attempt, ++refused) {
            ASSERT_EQ(guesser.command("USER agent"), "331 User name okay, need password.\r\n");
            const auto reply = guesser.command("PASS guess" + std::to_string(refused));
            ASSERT_TRUE(reply.starts_with("530 ") || reply.starts_with("421 Service")) << reply;
        }
    }
    // Now even the right password is refused from that address, and the connection closes.
    FtpTestClient blocked;
    ASSERT_EQ(blocked.connect(port), "220 Indy FTP Server ready.\r\n");
    ASSERT_EQ(blocked.command("USER agent"), "331 User name okay, need password.\r\n");
    EXPECT_EQ(blocked.command("PASS " + area.password), "421 Too many failed logins, try again later.\r\n");
    EXPECT_TRUE(blocked.waitClosed(5s));
    // Another address logs in as before.
    FtpTestClient other;
    ASSERT_EQ(other.connect(port, "127.0.0.1", "127.0.0.2"), "220 Indy FTP Server ready.\r\n");
    EXPECT_TRUE(other.login(area.login, area.password));
}

TEST_F(FtpHostileClient, AConnectionWithoutAThreadIsToldAndTheServerGoesOn) {
    limits.connectionStackBytes = std::size_t(1) << 50; // no system gives a thread such a stack
    startServer();
    for (int i = 0; i < 2; ++i) {
        FtpTestClient client;
        EXPECT_EQ(client.connect(port), "421 Service not available, closing control connection.\r\n");
        EXPECT_TRUE(client.waitClosed(5s));
    }
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(server->connectionCount(), 0u);
}

TEST_F(FtpHostileClient, ARestartOffsetServesTheNextTransferCommandOnly) {
    startServer();
    area.putFile("/ftp/have.txt", "0123456789");
    struct Case {
        const char* name;
        std::vector<std::string> refused; // the transfer command that fails after REST, with its setup
        bool failHook;
    };
    const Case cases[] = {
        {"a STOR the file area refuses", {"EPSV", "STOR refused.txt"}, true},
        {"a STOR without a data connection", {"STOR nodata.txt"}, false},
        {"a RETR of a missing file", {"EPSV", "RETR missing.txt"}, false},
        {"an APPE", {"EPSV", "APPE refused.txt"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpTestClient client;
        connectLoggedIn(client);
        ASSERT_EQ(client.command("REST 5"), "350 Requested file action pending further information.\r\n");
        if (c.failHook) {
            area.failNextWith("Disk full");
        }
        std::string last;
        for (const auto& line : c.refused) {
            last = client.command(line);
        }
        ASSERT_TRUE(last.starts_with("550 ") || last.starts_with("425 ")) << last;
        // The next upload starts at the beginning of the file.
        DataSocket up;
        openPassive(client, up);
        ASSERT_EQ(client.command("STOR next.txt"), "150 File status okay; about to open data connection.\r\n");
        up.send("abc");
        up.close();
        EXPECT_EQ(client.readReply(), "226 Closing data connection.\r\n");
        EXPECT_EQ(area.file("/ftp/next.txt"), "abc");
        // And the next download at the beginning too.
        ASSERT_EQ(client.command("REST 5"), "350 Requested file action pending further information.\r\n");
        ASSERT_TRUE(client.command("STOR nodata.txt").starts_with("425 "));
        DataSocket down;
        openPassive(client, down);
        ASSERT_EQ(client.command("RETR have.txt"), "150 File status okay; about to open data connection.\r\n");
        EXPECT_EQ(down.readAll(), "0123456789");
        EXPECT_EQ(client.readReply(), "226 Closing data connection.\r\n");
    }
}

TEST_F(FtpHostileClient, ANulByteInAnArgumentIsRefused) {
    startServer();
    FtpTestClient client;
    connectLoggedIn(client);
    area.clearCalls();
    using namespace std::string_literals;
    for (const auto& line : {"DELE report.txt\0.jpg"s, "RNFR a\0"s, "CWD \0/etc"s, "MKD x\0y"s, "SIZE \0"s}) {
        EXPECT_EQ(client.command(line), "501 Syntax error in parameters or arguments.\r\n") << line.size();
    }
    EXPECT_TRUE(area.calls().empty());
    EXPECT_EQ(client.command("NOOP"), "200 NOOP Command successful.\r\n");
}

} // namespace
} // namespace pt::test

namespace pt::test {
namespace {

using namespace std::chrono_literals;

class FtpCrowdedAddress : public FtpServerFixture {};

// An office behind one address: its logged-in agents count against the limit in all only, while the cap per
// address still holds for connections that have not logged in.
TEST_F(FtpCrowdedAddress, LoggedInSessionsDoNotCountAgainstTheCapPerAddress) {
    limits.maxConnectionsPerAddress = 3;
    startServer();
    std::list<FtpTestClient> agents(8);
    for (auto& agent : agents) {
        connectLoggedIn(agent);
    }
    std::list<FtpTestClient> waiting(3);
    for (auto& client : waiting) {
        ASSERT_EQ(client.connect(port), "220 Indy FTP Server ready.\r\n");
    }
    FtpTestClient refused;
    EXPECT_EQ(refused.connect(port), "421 Too many connections from your address, try again later.\r\n");
    // One of the waiting ones logs in: its place among those not logged in is free at once.
    ASSERT_TRUE(waiting.front().login(area.login, area.password));
    FtpTestClient next;
    EXPECT_EQ(next.connect(port), "220 Indy FTP Server ready.\r\n");
    for (auto& agent : agents) {
        EXPECT_EQ(agent.command("NOOP"), "200 NOOP Command successful.\r\n");
    }
}

TEST_F(FtpCrowdedAddress, FiftyAgentsFromOneAddressAreNeverRefused) {
    startServer();
    std::atomic<int> refusals{0};
    std::atomic<int> sessions{0};
    std::vector<std::thread> agents;
    for (int a = 0; a < 50; ++a) {
        agents.emplace_back([&] {
            for (int s = 0; s < 10; ++s) {
                FtpTestClient client;
                const auto greeting = client.connect(port);
                if (greeting != "220 Indy FTP Server ready.\r\n" || !client.login(area.login, area.password) ||
                    client.command("QUIT") != "221 Goodbye.\r\n") {
                    ++refusals;
                    continue;
                }
                ++sessions;
            }
        });
    }
    for (auto& agent : agents) {
        agent.join();
    }
    EXPECT_EQ(refusals.load(), 0);
    EXPECT_EQ(sessions.load(), 500);
}

// Many addresses guessing together: past the server-wide count every password check waits its turn.
TEST_F(FtpCrowdedAddress, PasswordChecksAreSlowedServerWideAfterManyRefusals) {
    limits.login.maxServerWide = 6;
    limits.login.slowInterval = 300ms;
    startServer();
    for (int i = 0; i < 7; ++i) {
        FtpTestClient guesser;
        ASSERT_EQ(guesser.connect(port, "127.0.0.1", "127.0.0." + std::to_string(2 + i)),
                  "220 Indy FTP Server ready.\r\n");
        ASSERT_EQ(guesser.command("USER agent"), "331 User name okay, need password.\r\n");
        ASSERT_EQ(guesser.command("PASS wrong"), "530 Not logged in.\r\n");
    }
    // Four more guesses from four more addresses at once take three intervals at least.
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::thread> guessers;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i) {
        guessers.emplace_back([&, i] {
            FtpTestClient guesser;
            if (guesser.connect(port, "127.0.0.1", "127.0.0." + std::to_string(20 + i)) ==
                    "220 Indy FTP Server ready.\r\n" &&
                guesser.command("USER agent") == "331 User name okay, need password.\r\n" &&
                guesser.command("PASS wrong") == "530 Not logged in.\r\n") {
                ++answered;
            }
        });
    }
    for (auto& guesser : guessers) {
        guesser.join();
    }
    EXPECT_EQ(answered.load(), 4);
    EXPECT_GE(std::chrono::steady_clock::now() - began, 900ms);
}

} // namespace
} // namespace pt::test
