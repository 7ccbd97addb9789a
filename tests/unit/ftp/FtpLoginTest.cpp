/*
 * Login tests against the fixture's in-memory file area, with a server started before each test.
 * They check the USER/PASS replies, the login hooks the area records, the per-connection limit of
 * three refusals, empty and anonymous names, a failing hook, and a refusal delay that holds up
 * only its own connection. Each test talks to the server through FtpTestClient and reads replies
 * as exact strings.
 */
#include "FtpServerFixture.h"

namespace pt::test {
namespace {

class FtpLogin : public FtpServerFixture {
protected:
    // The fixture's SetUp runs first so its 20 ms password delay is in limits before startServer
    // reads them.
    void SetUp() override {
        FtpServerFixture::SetUp();
        startServer();
    }
};

TEST_F(FtpLogin, AcceptedPasswordRunsTheLoginHooksAndOpensTheCommands) {
    FtpTestClient client;
    ASSERT_EQ(client.connect(port), "220 Indy FTP Server ready.\r\n");
    EXPECT_EQ(client.command("USER agent"), "331 User name okay, need password.\r\n");
    EXPECT_EQ(client.command("PASS secret"), "230 User logged in, proceed.\r\n");
    // After login the working directory reads back as "/ftp".
    EXPECT_EQ(client.command("PWD"), "257 \"/ftp\" is working directory.\r\n");
    // The area records the credentials check with name and password, then the after-login hook, in
    // that order.
    EXPECT_EQ(area.calls(), (std::vector<std::string>{"login agent secret", "afterLogin"}));
}

TEST_F(FtpLogin, ThirdRefusedPasswordClosesTheConnectionAndANewOneMayTryAgain) {
    FtpTestClient client;
    ASSERT_FALSE(client.connect(port).empty());
    EXPECT_EQ(client.command("USER agent"), "331 User name okay, need password.\r\n");
    EXPECT_EQ(client.command("PASS wrong"), "530 Not logged in.\r\n");
    EXPECT_EQ(client.command("PASS SECRET"), "530 Not logged in.\r\n");
    // The third refusal answers 421 instead of 530 and the server closes the control connection.
    EXPECT_EQ(client.command("PASS other"), "421 Service not available, closing control connection.\r\n");
    EXPECT_TRUE(client.waitClosed(std::chrono::seconds(5)));

    // A new connection starts with no refusals counted.
    FtpTestClient again;
    ASSERT_FALSE(again.connect(port).empty());
    EXPECT_EQ(again.command("USER agent"), "331 User name okay, need password.\r\n");
    EXPECT_EQ(again.command("PASS wrong"), "530 Not logged in.\r\n");
    // A success resets the counter: two more refusals still answer 530.
    EXPECT_EQ(again.command("PASS secret"), "230 User logged in, proceed.\r\n");
    EXPECT_EQ(again.command("PASS wrong"), "530 Not logged in.\r\n");
    EXPECT_EQ(again.command("PASS wrong"), "530 Not logged in.\r\n");
    EXPECT_EQ(again.command("NOOP"), "200 NOOP Command successful.\r\n");
}

TEST_F(FtpLogin, UserAfterLoginLogsOutAndARefusedPasswordLeavesNoLogin) {
    FtpTestClient client;
    connectLoggedIn(client);
    EXPECT_EQ(client.command("USER agent"), "331 User name okay, need password.\r\n");
    // USER after a login logs out, so PWD is refused until a password is accepted.
    EXPECT_EQ(client.command("PWD"), "530 Not logged in.\r\n");
    EXPECT_EQ(client.command("PASS secret"), "230 User logged in, proceed.\r\n");
    // A refused PASS while logged in drops the login too.
    EXPECT_EQ(client.command("PASS wrong"), "530 Not logged in.\r\n");
    EXPECT_EQ(client.command("PWD"), "530 Not logged in.\r\n");
}

TEST_F(FtpLogin, EmptyUserKeepsThePreviousNameAndAnEmptyAccountLogsIn) {
    // With an empty account, an empty USER answers 332 and an empty PASS is accepted.
    area.login.clear();
    area.password.clear();
    FtpTestClient client;
    ASSERT_FALSE(client.connect(port).empty());
    EXPECT_EQ(client.command("USER"), "332 Need account for login.\r\n");
    EXPECT_EQ(client.command("PASS"), "230 User logged in, proceed.\r\n");

    FtpTestClient named;
    ASSERT_FALSE(named.connect(port).empty());
    EXPECT_EQ(named.command("USER someone"), "331 User name okay, need password.\r\n");
    // An empty USER keeps "someone". The area is asked about that name with an empty password and
    // refuses it.
    EXPECT_EQ(named.command("USER"), "332 Need account for login.\r\n");
    EXPECT_EQ(named.command("PASS"), "530 Not logged in.\r\n");
    EXPECT_EQ(area.calls().back(), "login someone ");
}

TEST_F(FtpLogin, AnonymousIsCheckedLikeAnyOtherName) {
    // The area's account is agent, so each of these names is refused like any wrong name.
    for (const std::string name : {"anonymous", "ftp", "guest"}) {
        FtpTestClient client;
        ASSERT_FALSE(client.connect(port).empty());
        EXPECT_EQ(client.command("USER " + name), "331 User name okay, need password.\r\n");
        client.command("PASS a@b.c");
        EXPECT_EQ(client.command("PWD"), "530 Not logged in.\r\n") << name;
    }
}

TEST_F(FtpLogin, FailingLoginHookAnswers503AndLeavesTheConnectionLoggedOut) {
    FtpTestClient client;
    ASSERT_FALSE(client.connect(port).empty());
    client.command("USER agent");
    // The hook's message becomes the text of the 503 reply.
    area.failNextWith("Data folder missing");
    EXPECT_EQ(client.command("PASS secret"), "503 Data folder missing\r\n");
    EXPECT_EQ(client.command("PWD"), "530 Not logged in.\r\n");
}

TEST_F(FtpLogin, RefusedPasswordIsAnsweredLateOnItsOwnConnectionOnly) {
    // Stops the server the fixture started so a new one is built with the 600 ms delay.
    server.reset();
    limits.failedPasswordDelay = std::chrono::milliseconds(600);
    startServer();

    FtpTestClient guesser;
    FtpTestClient other;
    ASSERT_FALSE(guesser.connect(port).empty());
    ASSERT_FALSE(other.connect(port).empty());
    guesser.command("USER agent");

    const auto start = std::chrono::steady_clock::now();
    // sendLine does not wait, so the refusal's delay runs while the other connection is served.
    guesser.sendLine("PASS wrong");
    // The other connection is served while the refusal waits.
    EXPECT_EQ(other.command("NOOP"), "200 NOOP Command successful.\r\n");
    // Under 500 ms shows the NOOP did not wait for the 600 ms delay.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(guesser.readReply(), "530 Not logged in.\r\n");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));

    // An accepted password is not delayed.
    const auto acceptedStart = std::chrono::steady_clock::now();
    EXPECT_EQ(guesser.command("PASS secret"), "230 User logged in, proceed.\r\n");
    EXPECT_LT(std::chrono::steady_clock::now() - acceptedStart, std::chrono::milliseconds(500));
}

} // namespace
} // namespace pt::test
