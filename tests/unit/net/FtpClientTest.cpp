// The FTP session of publishing against a real FTP server (pyftpdlib) on loopback.

#include "net/FtpClient.h"
#include "common/Error.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using pt::test::LoopbackServer;

namespace {

// Each test gets a fresh temporary folder served by a loopback FTP server with a single account.
// Members are initialised in declaration order, so `root` exists before `server` is built from its
// path.
class FtpClientTest : public ::testing::Test {
protected:
    pt::test::TempDir root;
    LoopbackServer server = LoopbackServer::ftp(root.path().string(), "pub", "Secret-12345");

    // The default password matches the one the server was started with; passing any other gives a
    // refused login.
    pt::net::FtpAccount account(const std::string& password = "Secret-12345") const {
        return {"127.0.0.1", server.port(), "pub", password};
    }
    // Short connect and total limits make a failing test end in seconds rather than hang.
    static pt::net::TransferLimits limits() {
        pt::net::TransferLimits l;
        l.connect = 2s;
        l.total = 10s;
        return l;
    }
};

TEST_F(FtpClientTest, ListsTheLoginFolderAndAppendsOverOneSession) {
    root.write("index.php", "<?php ?>");
    root.write("old report.php", "x");
    pt::net::FtpClient ftp(account(), limits());
    // The server's listing order is not part of the contract, so the names are sorted before
    // comparing.
    auto names = ftp.nameList();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"index.php", "old report.php"}));

    // Bytes go unchanged (binary): CR LF, a NUL and UTF-8 survive; a name with a space and Cyrillic is sent whole.
    const std::string bytes = std::string("line\r\nстрока\r\n\0end", 22);
    // The explicit length of 22 in the string above keeps the NUL and the bytes after it, so a
    // text-mode or C-string transfer would show up as a mismatch.
    ftp.append("report-ПК 1-42.php", bytes);
    EXPECT_EQ(root.read("report-ПК 1-42.php"), bytes);
    // APPE adds to an existing file.
    ftp.append("index.php", "!");
    EXPECT_EQ(root.read("index.php"), "<?php ?>!");
}

TEST_F(FtpClientTest, AnEmptyFolderListsNoNames) {
    pt::net::FtpClient ftp(account(), limits());
    EXPECT_TRUE(ftp.nameList().empty());
}

// A refused login surfaces as `pt::Error` on the first call, whether it lists or appends. A second
// client is used so the append path is tried from a fresh session.
TEST_F(FtpClientTest, RefusedLoginRaises) {
    pt::net::FtpClient ftp(account("wrong"), limits());
    EXPECT_THROW(ftp.nameList(), pt::Error);
    pt::net::FtpClient again(account("wrong"), limits());
    EXPECT_THROW(again.append("a.php", "x"), pt::Error);
    // The refused append must leave nothing behind on the server.
    EXPECT_FALSE(std::filesystem::exists(root / "a.php"));
}

// Two ways to fail: a closed port refuses at once, and a listener that accepts but never speaks
// must be cut off by the limits. Each must throw within 4 s, the 2 s total limit plus slack.
TEST_F(FtpClientTest, UnreachableOrSilentHostRaisesWithinTheLimits) {
    pt::test::SilentListener silent;
    pt::net::TransferLimits l;
    l.connect = 1s;
    l.total = 2s;
    for (int port : {pt::test::closedLoopbackPort(), silent.port()}) {
        SCOPED_TRACE(port);
        auto start = std::chrono::steady_clock::now();
        pt::net::FtpClient ftp({"127.0.0.1", port, "pub", "x"}, l);
        EXPECT_THROW(ftp.nameList(), pt::Error);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    }
}

// A zero total budget is already spent when the first command is due, so `nameList` throws even
// though the server and its file are fine.
TEST_F(FtpClientTest, ASessionWhoseTimeIsUsedUpFailsItsNextCall) {
    root.write("index.php", "x");
    pt::net::TransferLimits l = limits();
    l.total = 0ms;
    pt::net::FtpClient ftp(account(), l);
    EXPECT_THROW(ftp.nameList(), pt::Error);
}

// The server never replies to QUIT, which is sent when `ftp` leaves scope. Teardown must still end
// within the 4 s total limit plus 1.5 s slack, and the upload made before it must be complete on
// disk.
TEST(FtpClientEnd, AServerThatNeverAnswersQuitDoesNotHoldTheSessionPastItsTime) {
    pt::test::TempDir area;
    area.write("index.php", "x");
    auto server = LoopbackServer::ftpWithoutQuitReply(area.path().string(), "pub", "pw");
    pt::net::TransferLimits l;
    l.connect = 2s;
    l.total = 4s;
    const auto start = std::chrono::steady_clock::now();
    {
        pt::net::FtpClient ftp({"127.0.0.1", server.port(), "pub", "pw"}, l);
        EXPECT_EQ(ftp.nameList(), std::vector<std::string>{"index.php"});
        ftp.append("report.php", "page");
    } // QUIT, unanswered
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s + 1500ms);
    EXPECT_EQ(area.read("report.php"), "page");
}

// The total limit is 60 s, so only the cancel flag can explain teardown ending within 1.5 s while
// the server withholds its QUIT reply.
TEST(FtpClientEnd, ACancelledSessionEndsWithoutWaitingForQuit) {
    pt::test::TempDir area;
    area.write("index.php", "x");
    auto server = LoopbackServer::ftpWithoutQuitReply(area.path().string(), "pub", "pw");
    std::atomic<bool> cancel{false};
    pt::net::TransferLimits l;
    l.total = 60s;
    l.cancel = &cancel;
    std::chrono::steady_clock::time_point start;
    {
        pt::net::FtpClient ftp({"127.0.0.1", server.port(), "pub", "pw"}, l);
        ftp.nameList();
        cancel = true; // the window is closing
        // Timing starts after the flag is set, so only the destructor's work is measured.
        start = std::chrono::steady_clock::now();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

} // namespace

// The listing is capped at 4096 bytes: reading must stop there, keep only whole names, and leave
// the control connection usable.
TEST_F(FtpClientTest, ANameListIsReadToItsLimitAndTheSessionGoesOn) {
    // 400 names of 41 bytes: about 17 KB of answer, read to 4 KB.
    for (int i = 0; i < 400; ++i) {
        const std::string number = std::to_string(1000 + i);
        root.write("report-" + number + "-" + std::string(25, 'x') + ".php", "x");
    }
    pt::net::FtpClient ftp(account(), limits());
    const auto names = ftp.nameList(4096);
    std::size_t bytes = 0;
    for (const auto& name : names) {
        // Counting one byte per line end makes `bytes` a lower bound on what was read, so the `<=
        // 4096` check holds whether the server ends lines with LF or CR LF.
        bytes += name.size() + 1;            // and its line end, one byte at least
        EXPECT_EQ(name.size(), 41u) << name; // no name cut short
    }
    EXPECT_LE(bytes, 4096u);
    // With CR LF each name takes 43 bytes, so 4096 / 43 gives 95 whole names; 90 leaves room for a
    // partly read last line being dropped.
    EXPECT_GE(names.size(), 90u);
    // An append after the cut listing shows the session was not broken by stopping early.
    ftp.append("page.php", "<html>");
    EXPECT_EQ(root.read("page.php"), "<html>");
}
